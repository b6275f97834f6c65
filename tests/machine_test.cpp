// The machine on a live display of the test's own and a wall clock the test moves: real
// time, pacing, staged input and the host keys, without a moment of sleep.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "fake_time.h"
#include "machine.h"

namespace {

using pc::Micros;

// A display that reports what the test queues, one batch a poll, and waits on the test's clock.
class ScriptedDisplay final : public pc::Display {
public:
    explicit ScriptedDisplay(test::FakeTime& wall) : wall_(wall) {}

    void present(const pc::Picture&) override { ++presented; }
    void poll(pc::InputSink& sink) override
    {
        if (batches.empty()) return;
        auto batch = std::move(batches.front());
        batches.pop_front();
        batch(sink);
    }
    void wait_for_host(Micros at_most) override
    {
        ++host_waits;
        wall_.pass(at_most);
    }
    void notify(const std::string& message) override { told.push_back(message); }

    std::deque<std::function<void(pc::InputSink&)>> batches;
    int presented = 0, host_waits = 0;
    std::vector<std::string> told;

private:
    test::FakeTime& wall_;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto display = std::make_unique<ScriptedDisplay>(wall_);
        display_ = display.get();
        auto files = pc::RunFiles::create(pc::Settings{}, "test");
        ASSERT_TRUE(files.ok()) << files.reason();
        machine_.emplace(
            pc::Settings{},
            [d = std::shared_ptr<ScriptedDisplay>(std::move(display))]() mutable -> pc::OpenResult {
                return std::unique_ptr<pc::Display>(new Forwarding(d));
            },
            pc::Clock(pc::Clock::Mode::real, wall_), std::nullopt, files.take());
        ASSERT_FALSE(machine_->open_screen());
    }

    // The machine owns what it opens; the test keeps talking to the one display.
    struct Forwarding final : pc::Display {
        explicit Forwarding(std::shared_ptr<ScriptedDisplay> to) : to_(std::move(to)) {}
        void present(const pc::Picture& p) override { to_->present(p); }
        void poll(pc::InputSink& sink) override { to_->poll(sink); }
        void wait_for_host(Micros at_most) override { to_->wait_for_host(at_most); }
        void notify(const std::string& m) override { to_->notify(m); }
        std::shared_ptr<ScriptedDisplay> to_;
    };

    test::FakeTime wall_;
    ScriptedDisplay* display_ = nullptr;
    std::optional<pc::Machine> machine_;
};

TEST_F(MachineTest, RealTimeWaitsAreTheWallClocksAndShowingMeetsTheNextRefresh)
{
    EXPECT_EQ(machine_->now(), 0);
    machine_->wait_for(10'000);
    EXPECT_EQ(machine_->now(), 10'000);
    machine_->show_page(1);
    EXPECT_EQ(machine_->now(), pc::next_refresh_after(10'000));
    EXPECT_EQ(machine_->visual_page(), 1);
    EXPECT_GE(display_->presented, 2) << "the screen opened, then the page shown";
}

// What the person does reaches the toy at the end of its wait, as in a headless run of the
// recorded input; host keys are carried out and never reach it.
TEST_F(MachineTest, LiveInputArrivesAfterTheWaitAndHostKeysStayTheHosts)
{
    display_->batches.push_back([](pc::InputSink& sink) {
        sink.mouse_moved(300, 200);
        sink.key_pressed(pc::typed('a'));
        sink.key_pressed(pc::pressed(pc::Key::f11));  // fullscreen: the host's
    });
    const int x = machine_->mouse.x();
    machine_->poll_input();
    EXPECT_EQ(machine_->mouse.x(), x) << "staged until the wait is over";
    EXPECT_FALSE(machine_->keyboard.waiting());
    machine_->wait_for(1000);
    EXPECT_EQ(machine_->mouse.x(), 300);
    EXPECT_EQ(machine_->mouse.y(), 200);
    ASSERT_TRUE(machine_->keyboard.waiting());
    EXPECT_EQ(machine_->keyboard.take(), 'a');
    EXPECT_FALSE(machine_->keyboard.waiting()) << "F11 never reaches the toy";
}

// Paused, the toy's time stands still while the host is given its moments; going on, the
// time paused is not counted.
TEST_F(MachineTest, WhilePausedTheToysTimeStandsStill)
{
    display_->batches.push_back([](pc::InputSink& sink) { sink.key_pressed(pc::pressed(pc::Key::f8)); });
    for (int n = 0; n < 50; ++n) display_->batches.push_back([](pc::InputSink&) {});
    display_->batches.push_back([](pc::InputSink& sink) { sink.key_pressed(pc::pressed(pc::Key::f8)); });
    const Micros before = machine_->now();
    machine_->poll_input();
    EXPECT_GE(display_->host_waits, 50);
    EXPECT_EQ(machine_->now(), before) << "the pause is not counted";
    ASSERT_EQ(display_->told.size(), 2u);
    EXPECT_EQ(display_->told[0].rfind("paused", 0), 0u);
}

}  // namespace
