#include "retizek.h"

#include <cmath>

#include "graphics_calls.h"

namespace {

// One end's share of a spring's force. A link of mass 0 takes none: the division has no
// finite value, and such a link keeps its velocity.
float push(float velocity, double sila, std::int16_t m)
{
    if (m == 0) return velocity;
    return static_cast<float>(static_cast<double>(velocity) + sila / m);
}

}  // namespace

retizek::retizek(std::int16_t poc, std::int16_t m, float n, float p, float t)
{
    pocet = poc > 1 ? poc : 2;
    pruznost = p;
    norma = n;
    treni = t;
    clanky = new clanek[pocet];
    for (std::int16_t i = 0; i < pocet; i++) {
        clanky[i].m = m;
        clanky[i].poloha = vektor{static_cast<float>(20 + 10 * i), 20.0f};
        clanky[i].rychlost = vektor{0.0f, 0.0f};
    }
}

void retizek::prepocti()
{
    // Each spring changes the velocity the next one starts from: it is carried from one to
    // the next here, and only stored, so that the next spring need not wait to read it back.
    vektor carried = clanky[0].rychlost;  // link i - 1's velocity as the springs before left it
    for (std::int16_t i = 1; i < pocet; i++) {
        clanek& a = clanky[i - 1];
        clanek& b = clanky[i];
        const double dx = static_cast<double>(a.poloha.x) - b.poloha.x;
        const double dy = static_cast<double>(a.poloha.y) - b.poloha.y;
        const float vzd = static_cast<float>(std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0)));
        // Two links on one spot give the spring no direction: only its damping acts.
        const double natazeni = vzd != 0.0f ? 1.0 - static_cast<double>(norma) / vzd : 0.0;
        vektor va = carried, vb = b.rychlost;
        float sila = static_cast<float>(dx * natazeni * pruznost + (static_cast<double>(va.x) - vb.x) * treni);
        va.x = push(va.x, -static_cast<double>(sila), a.m);
        vb.x = push(vb.x, sila, b.m);
        sila = static_cast<float>(dy * natazeni * pruznost + (static_cast<double>(va.y) - vb.y) * treni);
        va.y = push(va.y, -static_cast<double>(sila), a.m);
        vb.y = push(vb.y, sila, b.m);
        a.rychlost = va;
        carried = vb;
    }
    clanky[pocet - 1].rychlost = carried;
}

void retizek::posun()
{
    for (std::int16_t i = 0; i < pocet; i++) {
        clanky[i].poloha.x = clanky[i].poloha.x + clanky[i].rychlost.x;
        clanky[i].poloha.y = clanky[i].poloha.y + clanky[i].rychlost.y;
    }
}

void retizek::gravitace(float g)
{
    for (std::int16_t i = 0; i < pocet; i++) clanky[i].rychlost.y = clanky[i].rychlost.y + g;
}

void retizek::kresli()
{
    moveto(pixel(clanky[0].poloha.x), pixel(clanky[0].poloha.y));
    for (std::int16_t i = 1; i < pocet; i++) {
        setcolor(i % 2 ? 15 : 12);
        lineto(pixel(clanky[i].poloha.x), pixel(clanky[i].poloha.y));
    }
}
