// The observer's orders to the station, as the window's buttons and the
// server's requests give them: typed, so that every program carries out the
// same order the same way (StationControl::Apply).
#pragma once

#include <string>
#include <variant>

#include "Place.h"

namespace kelvo {

// A source to select: by name (a menu or catalogue source), or a place in
// ICRS right ascension and declination or galactic l and b (degrees).
struct SourceChoice {
    enum class Kind { Named, Equatorial, Galactic } What = Kind::Named;
    std::string Name;
    double A = 0.0, B = 0.0;  // degrees: RA and Dec, or l and b
};

struct StopOrder {};                   // the rotator stopped where it is
struct ParkOrder {};                   // to the park position of rotator.cfg
struct FollowOrder { bool On = true; };  // following the source on or off
struct GoToOrder { Direction Position; };  // to a position (true degrees)
struct SelectOrder { SourceChoice Source; };
struct ReceiverOrder { bool On = true; };  // the live receiver on or off

using Order = std::variant<StopOrder, ParkOrder, FollowOrder, GoToOrder, SelectOrder, ReceiverOrder>;

// "stop", "park", "follow", "goto", "source", "receiver": the order's name,
// as the server's paths have it.
const char* OrderName(const Order& order);

}  // namespace kelvo
