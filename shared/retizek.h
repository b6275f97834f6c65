// A chain of point masses in the screen plane, each joined to the next by a damped spring.
// There is no time step: one call of each step is one frame.
#pragma once

#include <cstdint>

#include "vektor.h"

class clanek {
public:
    std::int16_t m;  // mass, the divisor of every force on the link
    vektor poloha;
    vektor rychlost;
};

class retizek {
public:
    clanek* clanky;  // pocet links, link 0 at one end
    std::int16_t pocet;
    float pruznost;  // stiffness
    float norma;  // rest length of every spring
    float treni;  // damping of the velocity difference across a spring

    // Note the order: n is the rest length, p the stiffness, t the damping.
    retizek(std::int16_t poc, std::int16_t m, float n, float p, float t);
    ~retizek() { delete[] clanky; }
    retizek(const retizek&) = delete;
    retizek& operator=(const retizek&) = delete;

    void prepocti();  // spring forces into the velocities, spring by spring, in place
    void posun();  // every link moves by its velocity
    void gravitace(float g);
    // Puts one link at rest at (x, y); an index out of range names the last link.
    void stop(std::int16_t index, std::int16_t x, std::int16_t y)
    {
        if (index < 0 || index >= pocet) index = static_cast<std::int16_t>(pocet - 1);
        clanky[index].poloha = vektor{static_cast<float>(x), static_cast<float>(y)};
        clanky[index].rychlost = vektor{0.0f, 0.0f};
    }
    void kresli();  // the chain as a polyline, segments alternately colours 15 and 12
};
