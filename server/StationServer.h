// The station over HTTP: the status of the station as JSON, the observer's
// orders (with a bearer token), and a small web page, for the window and for
// kelvo-ephem --serve alike. Built on Qt's HTTP server; the program it runs
// in answers through ServerHost. Every request is bounded: its size, the
// time it may take to arrive and the number of clients at once; a malformed
// one gets a 4xx JSON error with the reason, and nothing waits on a client.
#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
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
    // (their catalogue left to the host).
    virtual ChartScene Scene(const ChartExtras& extras) = 0;
    // The state whose source and site are shown (for the clock's zone).
    virtual const ObservationState& Observed() const = 0;
    // The rows of a range of the source shown, with the station's receiver
    // for the radio columns (the ask has passed RangeProblem).
    virtual std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) = 0;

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
    ChartScene Scene(const ChartExtras& extras) override;
    const ObservationState& Observed() const override { return control_.Observed(); }
    std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) override { return control_.Rows(ask); }

private:
    StationControl& control_;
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
    std::string Token;          // empty: every write refused
    int MaxClients = 16;        // connections at once; more get 503
    qint64 MaxRequestBytes = 64 * 1024;  // headers and body of one request
    int RequestTimeoutMs = 10000;        // for a request to arrive whole
    int StallTimeoutMs = 30000;          // for a streamed answer to move on
};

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
    ~StationServer() override;
    // Starts listening; the reason when it cannot. A warning (in warning)
    // when bound beyond this computer without a token.
    std::optional<Problem> Start(std::string& warning);
    quint16 Port() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    ServerHost& host_;
    ServerSettings settings_;
    GuardedTcpServer* tcp_ = nullptr;
    // The clients of /api/stream (server-sent events), the status sent to
    // each once a second while any is connected.
    QList<QPointer<QTcpSocket>> streams_;
    QTimer* publish_ = nullptr;
    void Publish();
    // GET /api/chart.svg, /api/chart.png; GET /api/range (streamed).
    void Chart(const QHttpServerRequest& request, QTcpSocket* socket, bool svg);
    void Range(const QHttpServerRequest& request, QTcpSocket* socket);
};

}  // namespace kelvo
