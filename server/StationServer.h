// The station over HTTP: the status of the station as JSON, the observer's
// orders (with a bearer token), and a small web page, for the window and for
// kelvo-ephem --serve alike. Built on Qt's HTTP server; the program it runs
// in answers through ServerHost. Every request is bounded: its size, the
// time it may take to arrive and the number of clients at once; a malformed
// one gets a 4xx JSON error with the reason. Nothing waits on a client: what
// costs more than a few milliseconds (charts, ranges) is made on a small pool
// of workers, never on the event loop that keeps the station's second.
#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Catalogue.h"
#include "InstantReport.h"
#include "Order.h"
#include "RangeRows.h"
#include "SkyChartPainter.h"
#include "StationControl.h"

namespace kelvo {

// A chart's scene to be made on any thread: what it needs of the station
// taken when it was asked for (copies), the work left to Make.
struct SceneJob {
    std::string Key;  // equal keys, equal scenes: the clock's second, site, source, extras
    std::function<ChartScene()> Make;
};

// What the server asks of the program it runs in (ControlHost: a station's
// control).
class ServerHost {
public:
    // The station now: the instant's JSON (InstantJson) with the events of
    // the day, and the rotator and the session under "rotator", "session".
    virtual Json Status() = 0;
    // An order; the reason when it is refused.
    virtual std::optional<Problem> Apply(const Order& order) = 0;
    // The events of the source on a date of the station's clock (AddEvents'
    // keys, and "date"; year 0: today).
    virtual Json EventsOn(int year, int month, int day) = 0;
    // The sky chart of the day as the chart window draws it, with extras
    // (their catalogue left to the host), as a job for a worker.
    virtual SceneJob Scene(const ChartExtras& extras) = 0;
    // The state whose source and site are shown (for the clock's zone).
    virtual const ObservationState& Observed() const = 0;
    // The rows of a range of the source shown, with the station's receiver
    // for the radio columns (the ask has passed RangeProblem).
    virtual std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) = 0;
    // The receiver seen live: the latest spectrum, the band's power of the
    // last seconds, the count of integrations so far (StationControl's).
    virtual Json Spectrum() = 0;
    virtual Json Power(double seconds) = 0;
    // The band's power of the last count integrations (a JSON array).
    virtual Json LatestPower(std::size_t count) = 0;
    virtual long long Integrations() = 0;
    // The names a source may be chosen by: "menu" and "catalogue" (arrays),
    // "catalogue_total" (StationControl::SourceNames).
    virtual Json SourceNames() = 0;

protected:
    ~ServerHost() = default;
};

// A station's control as the server's host: the chart drawn from what the
// control says of the day.
class ControlHost : public ServerHost {
public:
    explicit ControlHost(StationControl& control) : control_(control) {}
    Json Status() override { return control_.Status(); }
    std::optional<Problem> Apply(const Order& order) override { return control_.Apply(order); }
    Json EventsOn(int year, int month, int day) override {
        return control_.EventsOn(year, month, day);
    }
    SceneJob Scene(const ChartExtras& extras) override;
    const ObservationState& Observed() const override { return control_.Observed(); }
    std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) override { return control_.Rows(ask); }
    Json Spectrum() override { return control_.Spectrum(); }
    Json Power(double seconds) override { return control_.Power(seconds); }
    Json LatestPower(std::size_t count) override { return control_.LatestPower(count); }
    long long Integrations() override { return control_.Integrations(); }
    Json SourceNames() override { return control_.SourceNames(); }

private:
    StationControl& control_;
    // The catalogue as the workers read it: a copy, made again once the
    // station has read its file again.
    std::shared_ptr<const Catalogue> sources_;
    std::uint64_t sourcesRead_ = 0;
};

// The order of a POST to /api/WHAT with its JSON body, or why the body does
// not make one.
struct ParsedOrder {
    std::optional<Order> Made;
    std::string Why;   // none made: the reason
    int Status = 400;  // and the answer's status: 400 a body of the wrong form, 409 a
                       // position the rotator may not take
};
ParsedOrder OrderOf(const std::string& what, const Json& body);

struct ServerSettings {
    QHostAddress Address = QHostAddress::LocalHost;
    quint16 Port = 8470;        // 0: any free port
    std::string Token;          // empty or shorter than ShortestToken: every write refused
    // Names the Host header may give beyond the addresses listened on.
    std::vector<std::string> AllowedHosts;
    int MaxClients = 16;        // connections at once; more get 503 ...
    int Reserve = 2;            // ... but these more, for writes and the status only
    qint64 MaxRequestBytes = 64 * 1024;  // headers and body of one request
    int RequestTimeoutMs = 10000;        // for a request to arrive whole
    int StallTimeoutMs = 30000;          // for a streamed answer to move on
    int Workers = 2;            // threads that make charts and ranges
    int WorkQueue = 4;          // jobs that may wait for one; more get 503
    int WrongTokenBurst = 5;    // wrong tokens a client address may send at once ...
    double WrongTokensPerSecond = 2.0;  // ... and then at most this often (else 429)
};

// How many wrong tokens each client address may still send: a bucket of
// burst, filled again at perSecond (RFC 6585's 429 when empty).
class TokenGuesses {
public:
    TokenGuesses(int burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}
    // Whether the address may try a token at nowMs (a steady clock); when
    // not, the seconds until it may.
    bool Allowed(const QHostAddress& from, qint64 nowMs, double& waitS);
    void Wrong(const QHostAddress& from, qint64 nowMs);

private:
    struct Bucket {
        double Left = 0.0;
        qint64 AtMs = 0;
    };
    Bucket& Of(const QHostAddress& from, qint64 nowMs);
    int burst_;
    double perSecond_;
    std::map<QString, Bucket> buckets_;
};

// The host names a server listening on address answers to (the Host
// header's name, lower case; an IPv6 address in brackets): the address
// itself, every address of this computer when it listens on all, localhost
// for a loopback, and the names allowed.
std::vector<std::string> HostNamesOf(const QHostAddress& address, const std::vector<std::string>& allowed);
// Whether a Host header's value (host or host:port) names one of them.
bool HostAllowed(const QByteArray& header, const std::vector<std::string>& names);

// "ADDR:PORT" or "PORT" (127.0.0.1 then); none with the reason.
// Whether an Authorization header carries token as a Bearer credential:
// the scheme matched in any case, the token compared in constant time.
bool BearerMatches(const QByteArray& header, const std::string& token);

std::optional<std::pair<QHostAddress, quint16>> ParseListen(const std::string& text,
                                                            std::string& why);

class GuardedTcpServer;

class StationServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    StationServer(ServerHost& host, ServerSettings settings, QObject* parent = nullptr);
    // Waits for the jobs under way (their answers are not sent).
    ~StationServer() override;
    // Starts listening; the reason when it cannot. A warning (in warning)
    // when bound beyond this computer without a token, or with a token too
    // short to be kept.
    std::optional<Problem> Start(std::string& warning);
    quint16 Port() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    ServerHost& host_;
    ServerSettings settings_;
    GuardedTcpServer* tcp_ = nullptr;
    std::vector<std::string> hosts_;  // the Host header's names answered
    bool shortToken_ = false;         // a token given, too short to keep
    TokenGuesses guesses_;
    // The clients of /api/stream (server-sent events), the status sent to
    // each once a second while any is connected.
    QList<QPointer<QTcpSocket>> streams_;
    QTimer* publish_ = nullptr;
    long long published_ = 0;  // the integrations the streams have had
    void Publish();
    // GET /api/chart.svg, /api/chart.png; GET /api/range (streamed).
    void Chart(const QHttpServerRequest& request, QTcpSocket* socket, bool svg);
    void Range(const QHttpServerRequest& request, QTcpSocket* socket);

    // The workers and their jobs: an answer made by work on a worker, sent
    // to every client that asked for the same key meanwhile (and to those
    // that ask within two seconds after).
    struct Made {
        int Status = 200;
        QByteArray Type, Body;
    };
    QThreadPool workers_;
    int working_ = 0;  // jobs started and not yet done
    bool Busy() const { return working_ >= settings_.Workers + settings_.WorkQueue; }
    void Answer(QTcpSocket* socket, const std::string& key, std::function<Made()> work);
    void Done(const std::string& key, const Made& made);
    std::map<std::string, std::vector<QPointer<QTcpSocket>>> waiting_;
    struct Kept {
        std::string Key;
        Made Answer;
        qint64 AtMs;
    };
    std::deque<Kept> kept_;
    // Runs work on a worker, then what it returns on the event loop (not
    // once the server is gone).
    void OnWorker(std::function<std::function<void()>()> work);
};

}  // namespace kelvo