// kelvo-ephem-full: kelvo-ephem with the modes that need the toolkit or the
// rotator library (the charts, --track and the rotator's orders, sessions,
// --serve) or the receiver's (--spectrum). kelvo-ephem hands over to it with the same arguments; it
// answers everything kelvo-ephem does in the same way.
#include "Modes.h"

int main(int argc, char** argv) {
    static const kelvo::cli::HeavyModes heavy{
        kelvo::cli::DrawChart,  kelvo::cli::PlanSessionFile, kelvo::cli::RunSession,
        kelvo::cli::Serve,      kelvo::cli::FollowSource,    kelvo::cli::OrderRotator,
        kelvo::cli::MeasureSpectrum, kelvo::cli::ReduceSpectrum, kelvo::cli::FitPointing,
        kelvo::cli::FitModel};
    return kelvo::cli::Answer(argc, argv, &heavy);
}
