#include "pole.h"

#include <cmath>

#include "graphics_calls.h"

namespace {

// One end's share of a spring's force. A node of mass 0 takes none: the division has no
// finite value, and such a node keeps its velocity.
float push(float velocity, double sila, float m)
{
    if (m == 0.0f) return velocity;
    return static_cast<float>(static_cast<double>(velocity) + sila / m);
}

}  // namespace

pole::pole(std::int16_t poc, float m, float n, float p, float t)
{
    pocet = poc;
    norma = n;
    pruznost = p;
    treni = t;
    body = new bod[poc > 0 ? poc * poc : 0];
    for (std::int16_t i = 0; i < pocet; i++)
        for (std::int16_t j = 0; j < pocet; j++) {
            bod& b = body[i * pocet + j];
            b.poloha =
                vektor{static_cast<float>(20 + i * static_cast<double>(n)), static_cast<float>(20 + j * static_cast<double>(n))};
            b.rychlost = vektor{0.0f, 0.0f};
            b.m = m;
        }
}

// The spring between p and q: its stretch and the difference of its ends' velocities,
// applied equal and opposite at once, first along x, then along y.
void pole::pruzina(bod& p, bod& q)
{
    const double dx = static_cast<double>(p.poloha.x) - q.poloha.x;
    const double dy = static_cast<double>(p.poloha.y) - q.poloha.y;
    const float vzd = static_cast<float>(std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0)));
    // Two nodes on one spot give the spring no direction: only its damping acts.
    const double natazeni = vzd != 0.0f ? 1.0 - static_cast<double>(norma) / vzd : 0.0;
    float sila = static_cast<float>(dx * natazeni * pruznost + (static_cast<double>(p.rychlost.x) - q.rychlost.x) * treni);
    p.rychlost.x = push(p.rychlost.x, -static_cast<double>(sila), p.m);
    q.rychlost.x = push(q.rychlost.x, sila, q.m);
    sila = static_cast<float>(dy * natazeni * pruznost + (static_cast<double>(p.rychlost.y) - q.rychlost.y) * treni);
    p.rychlost.y = push(p.rychlost.y, -static_cast<double>(sila), p.m);
    q.rychlost.y = push(q.rychlost.y, sila, q.m);
}

void pole::prepocti_reference()
{
    // Springs along the second index, then along the first; the order is part of the
    // result, since every spring sees the velocities the earlier ones left.
    for (std::int16_t i = 0; i < pocet; i++)
        for (std::int16_t j = 1; j < pocet; j++) pruzina(body[i * pocet + (j - 1)], body[i * pocet + j]);
    for (std::int16_t i = 0; i < pocet; i++)
        for (std::int16_t j = 1; j < pocet; j++) pruzina(body[(j - 1) * pocet + i], body[j * pocet + i]);
}

void pole::posun()
{
    for (std::int16_t i = 0; i < pocet; i++)
        for (std::int16_t j = 0; j < pocet; j++) {
            bod& b = body[i * pocet + j];
            b.poloha.x = b.poloha.x + b.rychlost.x;
            b.poloha.y = b.poloha.y + b.rychlost.y;
        }
}

void pole::kresli()
{
    for (std::int16_t i = 0; i < pocet; i++)
        for (std::int16_t j = 0; j < pocet; j++) {
            const bod& b = body[i * pocet + j];
            putpixel(pixel(b.poloha.x), pixel(b.poloha.y), 15);
        }
}
