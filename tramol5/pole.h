// A square net of point masses, each joined by a damped spring to its neighbours along both
// grid directions. Node (i, j) is element i * pocet + j; as built, i runs along x and j
// along y. There is no time step: one call of each step is one frame.
#pragma once

#include <cstdint>

#include "vektor.h"

struct bod {
    vektor poloha;
    vektor rychlost;
    float m;
};

class pole {
public:
    bod* body;  // pocet * pocet nodes
    std::int16_t pocet;
    float norma;  // rest length of every spring, and the spacing of the starting grid
    float pruznost;  // stiffness
    float treni;  // damping of the velocity difference across a spring

    // Note the order: n is the rest length, p the stiffness, t the damping.
    pole(std::int16_t poc, float m, float n, float p, float t);
    ~pole() { delete[] body; }
    pole(const pole&) = delete;
    pole& operator=(const pole&) = delete;

    void prepocti();  // spring forces into the velocities, spring by spring, in place
    // The same step written straight, one spring after another: what prepocti must equal
    // bit for bit (prepocti runs rows, then columns, side by side in vector lanes).
    void prepocti_reference();
    void posun();  // every node moves by its velocity
    void kresli();  // every node as a pixel of colour 15
    // Puts node (i, j) at rest at (x, y); an index out of range names the last row or column.
    void stop(std::int16_t i, std::int16_t j, std::int16_t x, std::int16_t y)
    {
        if (pocet < 1) return;  // no node to place
        if (i < 0 || i >= pocet) i = static_cast<std::int16_t>(pocet - 1);
        if (j < 0 || j >= pocet) j = static_cast<std::int16_t>(pocet - 1);
        bod& b = body[i * pocet + j];
        b.poloha = vektor{static_cast<float>(x), static_cast<float>(y)};
        b.rychlost = vektor{0.0f, 0.0f};
    }

private:
    void pruzina(bod& p, bod& q);
};
