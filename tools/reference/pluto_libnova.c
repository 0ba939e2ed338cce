/* Pluto's heliocentric place by the same 43-term theory (Meeus,
 * Astronomical Algorithms, 2nd ed., ch. 37), evaluated by Debian's libnova
 * (libnova-dev, ln_get_pluto_helio_coords): JDE, longitude and latitude
 * (degrees) and radius vector (au), one line per instant from 1885 to
 * 2099. tools/reference/pluto_terms.py fits the theory's coefficients to
 * these values to find which of our rows and arguments differ.
 *   cc tools/reference/pluto_libnova.c -lnova -o /tmp/pluto_libnova && /tmp/pluto_libnova */
#include <libnova/pluto.h>
#include <stdio.h>

int main(void) {
    for (int i = 0; i <= 4000; ++i) {
        const double jd = 2409553.5 + i * (78000.0 / 4000.0); /* 1885 .. 2099 */
        struct ln_helio_posn p;
        ln_get_pluto_helio_coords(jd, &p);
        printf("%.6f %.10f %.10f %.12f\n", jd, p.L, p.B, p.R);
    }
    return 0;
}
