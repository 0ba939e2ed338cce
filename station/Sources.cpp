#include "Sources.h"

#include <string>
#include <utility>

#include "EphemerisConstants.h"
#include "Text.h"

namespace kelvo {

const SourceEntry MenuSources[17] = {
    {"Sun", SourceKind::Planet, 0, 0, 0, "Sun"},
    {"Mercury", SourceKind::Planet, 1, 0, 0, "Mercury"},
    {"Venus", SourceKind::Planet, 2, 0, 0, "Venus"},
    {"Earth", SourceKind::Planet, 3, 0, 0, "Earth"},
    {"Mars", SourceKind::Planet, 4, 0, 0, "Mars"},
    {"Jupiter", SourceKind::Planet, 5, 0, 0, "Jupiter"},
    {"Saturn", SourceKind::Planet, 6, 0, 0, "Saturn"},
    {"Uranus", SourceKind::Planet, 7, 0, 0, "Uranus"},
    {"Neptun", SourceKind::Planet, 8, 0, 0, "Neptun"},
    {"Pluto", SourceKind::Planet, 9, 0, 0, "Pluto"},
    {"Moon", SourceKind::Moon, 3, 0, 0, "Moon"},
    {"Cassiopeia A, SNR", SourceKind::Fixstar, 0, 350.85, 58.815, "Cass A"},
    {"Cygnus A, distant galaxy", SourceKind::Fixstar, 0, 299.8681667, 40.7338611, "Cygn A"},
    {"Taurus A, Crab Nebula, M1", SourceKind::Fixstar, 0, 83.6328631, 22.0143489, "Tau A"},
    {"Virgo A, M87", SourceKind::Fixstar, 0, 187.7059306, 12.3911233, "Virgo A"},
    {"Sagittarius A, Galactic Nucleus", SourceKind::Fixstar, 0, 266.3012914, -28.8048772,
     "Sagitt A"},
    {"Orion M42", SourceKind::Fixstar, 0, 83.8220833, -5.3911111, "Orion"},
};

void SelectSource(ObservationState& s, const SourceEntry& e) {
    s.Kind = e.Kind;
    if (e.Kind == SourceKind::Fixstar) {
        s.SourceRa = e.RaDeg * EphemerisConstants::DegToRad;
        s.SourceDec = e.DecDeg * EphemerisConstants::DegToRad;
    } else {
        s.PlanetNumber = e.Planet;
    }
    SetText(s.SourceName, e.Name);
    s.RedrawPending = true;
}

namespace {

// Sources observers name that no menu entry stands for: each at its own
// catalogue place. Sgr A, the radio source at the Galactic centre, and Sgr
// A*, the compact source at its heart, lie 13.6' from the menu's Sagittarius
// A: the VLBA place of Sgr A* (Reid & Brunthaler 2004, ApJ 616, 872):
// 17h45m40.0409s -29d00'28.118" (J2000).
const SourceEntry kSgrAStar{"Sagittarius A*, Galactic centre", SourceKind::Fixstar, 0,
                            266.41683708, -29.00781056, "Sgr A*"};

// Names observers type, each with the source it names: common short forms,
// the Messier numbers and the 3C numbers of the four 3C sources of the menu.
// The menu's places agree with their catalogue places (SIMBAD, NED) to
// better than 1".
const std::pair<const char*, const SourceEntry*> kAliases[] = {
    {"Neptune", &MenuSources[8]},
    {"Cas A", &MenuSources[11]}, {"Cassiopeia A", &MenuSources[11]},
    {"3C 461", &MenuSources[11]},
    {"Cyg A", &MenuSources[12]}, {"Cygnus A", &MenuSources[12]}, {"3C 405", &MenuSources[12]},
    {"Tau A", &MenuSources[13]}, {"Taurus A", &MenuSources[13]}, {"Crab", &MenuSources[13]},
    {"Crab Nebula", &MenuSources[13]}, {"M1", &MenuSources[13]}, {"3C 144", &MenuSources[13]},
    {"Vir A", &MenuSources[14]}, {"Virgo A", &MenuSources[14]}, {"M87", &MenuSources[14]},
    {"3C 274", &MenuSources[14]},
    {"Sgr A", &kSgrAStar}, {"Sagittarius A", &kSgrAStar},
    {"Sgr A*", &kSgrAStar}, {"Sagittarius A*", &kSgrAStar},
    {"M42", &MenuSources[16]}, {"Orion", &MenuSources[16]}, {"Orion Nebula", &MenuSources[16]},
};

// text without its spaces.
std::string Squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

}  // namespace

const SourceEntry* FindSource(std::string_view text) {
    for (const SourceEntry& e : MenuSources)
        if (EqualIgnoringCase(text, e.Caption) || EqualIgnoringCase(text, e.Name)) return &e;
    // The other names, with or without their spaces ("3C461", "SgrA*").
    const std::string typed = Squeezed(text);
    for (const auto& [alias, entry] : kAliases)
        if (EqualIgnoringCase(typed, Squeezed(alias))) return entry;
    return nullptr;
}

}  // namespace kelvo
