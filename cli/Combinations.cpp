// kelvo-ephem's options that go together, and those that exclude each other.
#include "Options.h"

namespace kelvo::cli {

// Options that go together, and options that exclude each other.
std::optional<std::string> Combination(const Options& o) {
    // Only --reduce accepts these options. The flag is read by the --spectrum branch and by the
    // check after the --reduce branch. --csv is not in the list, only its file form (csvOut),
    // because plain --csv has other uses.
    const bool reduceOptions = o.off || o.hot || o.cold || o.hotK || o.coldK || o.tsys || o.baseline ||
                               !o.exclude.empty() || o.fit || o.convention || o.fitsOut || o.csvOut ||
                               o.sdfitsOut || o.fsw || o.moment;
    // Checks run in this order, and the first one that fails gives the only message returned. So
    // an earlier rule wins, e.g. --receiver without --serve is reported before any conflict
    // between --pointing and other options.
    if (o.liveReceiver && !o.serve) return "--receiver goes with --serve";
    if (!o.pointing.empty() && !o.pointingModel.empty()) return "--pointing and --pointing-model exclude each other";
    // --pointing-session returns here whatever else passes, so the later rules (--count, --name,
    // the chart options) are never checked for it.
    if (o.pointingSession) {
        if (!o.pointing.empty() || !o.pointingModel.empty() || o.spectrum || o.reduce || o.source || o.ra || o.l ||
            o.Range() || o.follow || o.Order() || o.table || o.events || o.chart || o.session || o.serve ||
            o.whatsUp || o.jsonl || o.csv || o.json || o.radio || o.dryRun || o.apply || o.rotator || o.tsys)
            return "--pointing-session writes a session file: it goes with --count, --at, --min-el, --site and --zone";
        return std::nullopt;
    }
    // Only reached without --pointing-session, so any --count here is misplaced.
    if (o.count) return "--count goes with --pointing-session";
    if (o.plotOut && !o.reduce && o.pointing.empty()) return "--plot goes with --reduce or --pointing";
    if (!o.pointing.empty() || !o.pointingModel.empty()) {
        if (o.spectrum || o.reduce || o.off || o.hot || o.cold || o.hotK || o.coldK || o.baseline ||
            !o.exclude.empty() || o.fit || o.convention || o.fitsOut || o.csvOut || o.sdfitsOut || o.fsw ||
            o.moment || o.source || o.ra || o.l || o.Range() || o.follow || o.Order() || o.table || o.events ||
            o.chart || o.session || o.serve || o.whatsUp || o.jsonl || o.radio || o.at || o.dryRun || o.csv ||
            o.duration || o.SpectrumOptions())
            return (o.pointing.empty() ? "--pointing-model" : "--pointing") +
                   std::string(" fits the scans of its logs: it goes with --tsys, --json, --apply, --rotator") +
                   (o.pointing.empty() ? "" : " and --plot");
        if (o.plotOut && !o.pointingModel.empty()) return std::string("--plot goes with --reduce or --pointing");
        if (o.rotator && !o.apply) return "--rotator goes with --apply (the rotator.cfg written)";
        return std::nullopt;
    }
    // Outside the pointing branch, --apply has no fit to write.
    if (o.apply) return "--apply goes with --pointing or --pointing-model";
    // --spectrum refuses every reduce-only option, the direction, the times and the other modes.
    // Its remaining outputs, --csv and --json, may not both be given.
    if (o.spectrum) {
        if (o.reduce || reduceOptions || o.source || o.ra || o.l || o.Range() || o.follow || o.Order() || o.table ||
            o.events || o.chart || o.session || o.serve || o.whatsUp || o.jsonl || o.radio ||
            o.at || o.dryRun)
            return "--spectrum measures its input: it goes with --channels, --integration, "
                   "--window, --pfb, --duration, --each and --json or --csv";
        if (o.csv && o.json) return "--csv and --json exclude each other";
        return std::nullopt;
    }
    if (o.reduce) {
        if (o.Range() || o.follow || o.Order() || o.table || o.events || o.chart || o.session ||
            o.serve || o.whatsUp || o.jsonl || o.radio || o.dryRun || o.integration || o.each ||
            o.frequency || o.vlsr || o.skyFrequency)
            return "--reduce reduces its recordings: it goes with --off, --hot, --cold, --hot-k, "
                   "--cold-k, --tsys, the direction (--l/--b, --ra/--dec, --source), --site, "
                   "--at, --line, --channels, --window, --pfb, --fsw, --baseline, --exclude, "
                   "--fit, --moment, --convention, --json, --fits, --sdfits, --csv and --plot";
        // Each has_value comparison is true when exactly one of the pair is given, e.g. --hot
        // without --cold.
        if (o.hot.has_value() != o.cold.has_value())
            return "--hot and --cold go together (a Y factor needs both)";
        // Reducing a session file lets --tsys stand without a reference option.
        if (o.tsys && !o.off && !o.fsw && !o.ReducesSessionFile())
            return "--tsys goes with --off (position switching) or --fsw (frequency switching)";
        if (o.fsw && o.off) return "--fsw and --off exclude each other (one reference at a time)";
        if ((o.hotK || o.coldK) && !o.hot) return "--hot-k and --cold-k go with --hot and --cold";
        if (o.ra.has_value() != o.dec.has_value()) return "--ra and --dec go together";
        if (o.l.has_value() != o.b.has_value()) return "--l and --b go together";
        // Both pairs have just been checked, so o.l and o.ra each stand for their whole pair here.
        if ((o.l && (o.source || o.ra)) || (o.source && o.ra))
            return "--l/--b, --ra/--dec and --source exclude each other";
        if (o.csv && !o.csvOut) return "--csv needs a file name with --reduce";
        // The LSR velocity needs a direction, unless the session file being reduced supplies one.
        if (!o.l && !o.ra && !o.source && !o.ReducesSessionFile())
            return "--reduce needs the direction observed (its LSR velocity): --l and --b, --ra "
                   "and --dec, or --source";
        return std::nullopt;
    }
    if (reduceOptions)
        return "--off, --hot, --cold, --fsw, --hot-k, --cold-k, --tsys, --baseline, --exclude, "
               "--fit, --moment, --convention, --fits and --sdfits go with --reduce";
    if (o.SpectrumOptions())
        return "--channels, --integration, --window, --pfb and --each go with --spectrum";
    // --whats-up returns here, so the --min-el and --almanac rules below never apply to it.
    if (o.whatsUp) {
        if (o.source || o.ra || o.l || o.Range() || o.follow || o.Order() || o.table ||
            o.events || o.chart || o.session || o.serve || o.jsonl || o.radio)
            return "--whats-up lists every source: it goes with --at, --min-el, --almanac, "
                   "--csv or --json and the site options";
        if (o.csv && o.json) return "--csv and --json exclude each other";
        return std::nullopt;
    }
    // days defaults to 1, so any other value counts as given.
    if ((o.almanac || o.days != 1) && !o.events) return "--almanac and --days go with --events";
    if (o.minEl && !o.events && !o.Range())
        return "--min-el goes with --events or --from/--to/--every";
    // A session returns from this branch. Its --serve, --plan and --dry-run forms each admit a
    // different set of options, and the first rule broken decides the message.
    if (o.session) {
        if (o.serve && (o.plan || o.csv || o.jsonl || o.json || o.chart))
            return "--serve --session runs the session on the computer's clock (or a dry "
                   "run's: --dry-run, --at, --speed): leave out --plan and the outputs (--log, "
                   "--rotator and --duration go with it)";
        // Without --dry-run a served session runs on the computer's clock, so a start time or
        // speed has no meaning.
        if (o.serve && (o.speed || o.at) && !o.dryRun)
            return "--at and --speed go with --dry-run (a session runs on the computer's clock)";
        if (o.source || o.ra || o.l || o.Range() || o.follow || o.Order() || o.table || o.events)
            return "--session observes its own sources: leave out --source, --ra/--dec, "
                   "--from/--to/--every, --track, --stop, --park, --goto, --table and --events";
        if (o.plan && (o.dryRun || o.speed || o.log || o.csv || o.jsonl || o.rotator ||
                       o.duration))
            return "--plan prints the plan only: leave out --dry-run, --speed, --log, --csv, "
                   "--jsonl, --rotator and --duration";
        // Without --plan, --json and --chart have nothing to describe.
        if (!o.plan && (o.json || o.chart))
            return "--json and --chart go with --plan";
        if (o.speed && !o.dryRun) return "--speed goes with --dry-run";
        if (o.at && !o.plan && !o.dryRun)
            return "--at goes with --plan or --dry-run (a session runs on the computer's clock)";
        if (o.csv && o.jsonl) return "--csv and --jsonl exclude each other";
        return std::nullopt;
    }
    // These three are meaningful only inside a session, which has already returned above.
    if (o.plan || o.speed || o.log) return "--plan, --speed and --log go with --session";
    if (o.serve && (o.Range() || o.follow || o.Order() || o.at || o.table || o.events ||
                    o.chart || o.json || o.csv || o.jsonl || o.dryRun))
        return "--serve answers over HTTP: leave out the times, the outputs and the rotator "
               "orders (--rotator and --duration go with it)";
    // From here on the rules cover the instant, range, tracking and order modes.
    if (o.ra.has_value() != o.dec.has_value()) return "--ra and --dec go together";
    if (o.l.has_value() != o.b.has_value()) return "--l and --b go together";
    if (o.l && (o.source || o.ra)) return "--l/--b, --ra/--dec and --source exclude each other";
    if (o.source && o.ra) return "--source and --ra/--dec exclude each other";
    if (o.name && !o.ra && !o.l) return "--name goes with --ra and --dec or --l and --b";
    // width and height are compared with their defaults, 1600 by 1000. So an explicit --width 1600
    // without --chart is not noticed.
    if (!o.chart && (o.polar || o.view || o.sunMoon || o.others || o.width != 1600 ||
                     o.height != 1000))
        return "--width, --height, --polar, --view, --sun-moon and --others go with --chart";
    // --polar together with --view polar names the same view and is accepted.
    if (o.polar && o.view && *o.view != ChartView::Polar)
        return "--polar and --view " + std::string(ChartViewNames) + " exclude each other";
    const bool range = o.Range();
    // Any one of --from, --to or --every makes a range, so all three must then be present.
    if (range && !(o.from && o.to && o.every)) return "--from, --to and --every go together";
    // Each mode adds one to the count, so two or more of them give a sum above 1 and are refused.
    if ((o.stop ? 1 : 0) + (o.park ? 1 : 0) + (o.goTo ? 1 : 0) + (o.follow ? 1 : 0) > 1)
        return "--track, --stop, --park and --goto exclude each other";
    // An order to the rotator keeps only --jsonl among the outputs, which the later --jsonl rule
    // also admits.
    if (o.Order() && (range || o.at || o.table || o.events || o.chart || o.json || o.csv ||
                      o.source || o.ra))
        return "--stop, --park and --goto order the rotator: leave out the source, the times "
               "and the outputs but --jsonl";
    // These drive the rotator, so they need a mode that speaks to it (tracking, an order, or
    // --serve).
    if ((o.rotator || o.dryRun || o.duration) && !o.follow && !o.Order() && !o.serve)
        return "--rotator, --dry-run and --duration go with --track, --stop, --park or --goto";
    if (o.follow && (range || o.at || o.table || o.events || o.chart || o.json || o.csv))
        return "--track follows the source now: leave out --at, --from, --table, --events, "
               "--chart, --json and --csv";
    // --csv writes rows or events, so it needs a range or --events.
    if (o.csv && !range && !o.events) return "--csv goes with --from, --to and --every, or --events";
    if (o.csv && o.events && (o.table || o.json || o.chart || o.radio))
        return "--events --csv prints the events only: leave out --table, --json, --chart and --radio";
    // --radio only widens --csv or --jsonl rows.
    if (o.radio && !(o.csv || o.jsonl))
        return "--radio adds the radio columns to --csv or --jsonl rows (the readouts have them "
               "always)";
    // --jsonl streams rows, which come from a range, from tracking or from a rotator order.
    if (o.jsonl && !range && !o.follow && !o.Order())
        return "--jsonl goes with --from/--to/--every, --track or an order to the rotator";
    if (o.csv && o.jsonl) return "--csv and --jsonl exclude each other";
    // A range prints rows only, so single-instant outputs conflict with it.
    if (range && (o.at || o.table || o.events || o.chart || o.json))
        return "--from/--to/--every print rows only: leave out --at, --table, --events, "
               "--chart and --json";

    // No rule was broken, so the combination is accepted.
    return std::nullopt;
}

}  // namespace kelvo::cli
