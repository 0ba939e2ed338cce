#include "StationServer.h"

#include <QDate>
#include <QFile>
#include <QUrlQuery>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>

#include "Catalogue.h"
#include "VectorState.h"
#include "Constants.h"
#include "Galactic.h"
#include "Instants.h"
#include "Sources.h"
#include "Text.h"

// The page and the API description are resources of this static library.
static void InitServerResources() { Q_INIT_RESOURCE(server); }

namespace kelvo {

namespace {

using Status = QHttpServerResponder::StatusCode;

QByteArray JsonBytes(const Json& value) {
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A JSON error with its reason; the connection closes after it (once the
// client has had a moment to stop sending, so that the answer is read).
void Refuse(QTcpSocket* socket, int status, const char* phrase, const std::string& why) {
    const QByteArray body = JsonBytes({{"error", why}});
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + phrase +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QTimer::singleShot(500, socket, [socket] { socket->disconnectFromHost(); });
}

// What is wrong with a request line (without its end of line), none when it
// is METHOD SP TARGET SP HTTP/1.x.
std::optional<std::string> BadRequestLine(QByteArray line) {
    if (line.endsWith('\r')) line.chop(1);
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::string("a request line is METHOD PATH HTTP/1.1");
    for (const char c : parts[0])
        if (c < 'A' || c > 'Z') return std::string("a method is a word of capitals");
    for (const char c : parts[1])
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return std::string("a path holds no control characters, spaces or bytes beyond ASCII");
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return std::string("HTTP/1.0 and HTTP/1.1 only");
    return std::nullopt;
}

// The longest request line read.
constexpr int kMostRequestLine = 8192;

}  // namespace

// Accepts connections for the HTTP server, each watched before the server
// reads it: too many at once, too many bytes, or too slow to arrive are
// answered and closed here.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(const ServerSettings& settings, QObject* parent)
        : QTcpServer(parent), settings_(settings) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (clients_ >= settings_.MaxClients) {
            Refuse(socket, 503, "Service Unavailable", "too many clients at once");
            return;
        }
        ++clients_;
        connect(socket, &QObject::destroyed, this, [this] { --clients_; });
        // Bytes of the request under way (none since the last answer went
        // out). Its deadline starts with its first byte and is not put off
        // by more; after an answer the same time bounds an idle connection.
        struct Watch {
            qint64 Pending = 0;
            bool Refused = false;
            bool LineChecked = false;  // the request line of the request under way
        };
        auto watch = std::make_shared<Watch>();
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setInterval(settings_.RequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, watch, deadline] {
            if (watch->Refused) {
                socket->readAll();  // drained: never parsed
                return;
            }
            if (watch->Pending == 0) deadline->start();
            watch->Pending += socket->bytesAvailable();
            // The request line looked at before the parser sees it: what
            // it would drop without a word is answered with the reason.
            if (!watch->LineChecked) {
                const QByteArray head = socket->peek(kMostRequestLine);
                const qsizetype end = head.indexOf('\n');
                std::optional<std::string> why;
                if (end >= 0) {
                    watch->LineChecked = true;
                    why = BadRequestLine(head.left(end));
                } else if (head.size() >= kMostRequestLine) {
                    why = "a request line holds at most " + std::to_string(kMostRequestLine) +
                          " bytes";
                }
                if (why) {
                    socket->readAll();
                    watch->Refused = true;
                    Refuse(socket, 400, "Bad Request", *why);
                    return;
                }
            }
            if (watch->Pending > settings_.MaxRequestBytes) {
                socket->readAll();
                watch->Refused = true;
                Refuse(socket, 413, "Content Too Large",
                       "a request holds at most " + std::to_string(settings_.MaxRequestBytes) +
                           " bytes");
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [watch, deadline] {
            if (watch->Refused) return;
            watch->Pending = 0;
            watch->LineChecked = false;
            deadline->start();
        });
        connect(deadline, &QTimer::timeout, socket, [socket, watch] {
            if (socket->property("kelvo-stream").toBool()) return;  // kept open on purpose
            if (watch->Pending > 0 && !watch->Refused)
                Refuse(socket, 408, "Request Timeout", "the request did not arrive in time");
            else
                socket->abort();
        });
        deadline->start();
        addPendingConnection(socket);
    }

private:
    const ServerSettings& settings_;
    int clients_ = 0;
};

ParsedOrder OrderOf(const std::string& what, const Json& body) {
    ParsedOrder out;
    auto number = [&](const char* key) -> std::optional<double> {
        const auto v = body.find(key);
        if (v == body.end() || !v->is_number()) return std::nullopt;
        return v->get<double>();
    };
    if (what == "stop") {
        out.Made = StopOrder{};
    } else if (what == "park") {
        out.Made = ParkOrder{};
    } else if (what == "follow") {
        const auto on = body.find("on");
        if (on == body.end() || !on->is_boolean())
            out.Why = "follow takes {\"on\": true} or {\"on\": false}";
        else
            out.Made = FollowOrder{on->get<bool>()};
    } else if (what == "goto") {
        const auto az = number("azimuth_deg"), el = number("elevation_deg");
        if (!az || !el) {
            out.Why = "goto takes {\"azimuth_deg\": A, \"elevation_deg\": E}";
        } else if (GoToRangeProblem(*az, *el)) {
            out.Why = std::string("goto takes ") + GoToTakes;
            out.Status = 409;
        } else {
            out.Made = GoToOrder{{*az, *el}};
        }
    } else if (what == "source") {
        SourceChoice c;
        if (const auto name = body.find("name"); name != body.end() && name->is_string()) {
            c.Name = name->get<std::string>();
        } else if (const auto l = number("l_deg"), b = number("b_deg"); l && b) {
            c = {SourceChoice::Kind::Galactic, {}, *l, *b};
        } else if (const auto r = number("ra_deg"), d = number("dec_deg"); r && d) {
            c = {SourceChoice::Kind::Equatorial, {}, *r, *d};
        } else {
            out.Why = "source takes {\"name\"}, {\"ra_deg\", \"dec_deg\"} or "
                      "{\"l_deg\", \"b_deg\"}";
            return out;
        }
        out.Made = SelectOrder{c};
    } else {
        out.Why = "no such order: " + what.substr(0, 100);
    }
    return out;
}

ChartScene ControlHost::Scene(const ChartExtras& asked) {
    const ChartInputs in = control_.Chart();
    ChartExtras extras = asked;
    extras.FromCatalogue = &control_.Sources();
    ChartScene scene = DaySceneOf(control_.Observed(), in.Clock,
                                  QString::fromLatin1(ChartInstantText(in.Shown)),
                                  QString::fromLatin1(in.Shown.TimeZone.c_str()), extras);
    for (const SkyEvent& e : in.Events) scene.Events.emplace_back(e.Azimuth, e.Elevation);
    if (!in.Shown.Galactic.empty())
        scene.Note = "Galactic " + QString::fromLatin1(in.Shown.Galactic.c_str());
    if (in.Rotator) scene.Rotator = QPointF(in.Rotator->AzimuthDeg, in.Rotator->ElevationDeg);
    return scene;
}

bool BearerMatches(const QByteArray& header, const std::string& token) {
    // "Bearer" in any case (RFC 7235: the scheme is case-insensitive), a
    // space, the credential.
    const QByteArray h = header.trimmed();
    const qsizetype space = h.indexOf(' ');
    if (space < 0 || h.left(space).toLower() != "bearer") return false;
    const QByteArray given = h.mid(space + 1).trimmed();
    // Every byte compared, whatever the first difference: the time taken
    // does not tell how much of a guess was right.
    unsigned char differ = given.size() == static_cast<qsizetype>(token.size()) ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto g = static_cast<unsigned char>(static_cast<qsizetype>(i) < given.size() ? given[static_cast<qsizetype>(i)] : 0);
        differ |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(token[i]));
    }
    return differ == 0 && !token.empty();
}

std::optional<std::pair<QHostAddress, quint16>> ParseListen(const std::string& text,
                                                            std::string& why) {
    const QString t = QString::fromStdString(text).trimmed();
    const int colon = t.lastIndexOf(':');
    QHostAddress address = QHostAddress::LocalHost;
    // An IPv6 address may stand in brackets, as in a URL: [::1]:8470.
    QString host = t.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (colon >= 0 && !address.setAddress(host)) {
        why = "\"" + t.left(colon).toStdString() + "\" is no IP address";
        return std::nullopt;
    }
    bool ok = false;
    const int port = t.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        why = "\"" + t.mid(colon + 1).toStdString() + "\" is no port (0 to 65535)";
        return std::nullopt;
    }
    return std::pair{address, static_cast<quint16>(port)};
}

StationServer::StationServer(ServerHost& host, ServerSettings settings, QObject* parent)
    : QAbstractHttpServer(parent), host_(host), settings_(std::move(settings)) {
    InitServerResources();
    publish_ = new QTimer(this);
    publish_->setInterval(1000);
    connect(publish_, &QTimer::timeout, this, &StationServer::Publish);
}

void StationServer::Publish() {
    streams_.removeIf([](const QPointer<QTcpSocket>& s) {
        return !s || s->state() != QAbstractSocket::ConnectedState;
    });
    if (streams_.isEmpty()) {
        publish_->stop();
        return;
    }
    const QByteArray event = "data: " + JsonBytes(host_.Status()) + "\n\n";
    // A client that has left a megabyte unread (some twenty minutes of the
    // status) reads nothing: it is dropped.
    for (const QPointer<QTcpSocket>& s : streams_)
        if (s->bytesToWrite() < 1 << 20)
            s->write(event);
        else
            s->abort();
}

StationServer::~StationServer() = default;

std::optional<Problem> StationServer::Start(std::string& warning) {
    tcp_ = new GuardedTcpServer(settings_, this);
    if (!tcp_->listen(settings_.Address, settings_.Port))
        return Refusal("cannot listen on " + settings_.Address.toString().toStdString() + ":" +
                       std::to_string(settings_.Port) + ": " + tcp_->errorString().toStdString());
    bind(tcp_);
    if (!settings_.Address.isLoopback() && settings_.Token.empty())
        warning = "listening beyond this computer without a token: anyone there can read the "
                  "station (writes stay refused)";
    return std::nullopt;
}

quint16 StationServer::Port() const { return tcp_ ? tcp_->serverPort() : 0; }

bool StationServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    kelvo::ClearUpperVectorState();
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    auto json = [&](const Json& value, Status status = Status::Ok) {
        responder.write(JsonBytes(value), "application/json", status);
    };
    using Method = QHttpServerRequest::Method;
    if (request.method() == Method::Get) {
        if (path == "/api/status") {
            json(host_.Status());
            return true;
        }
        if (path == "/api/events") {
            // ?date=YYYY-MM-DD (the station's clock), today without one.
            const QString date = request.query().queryItemValue("date");
            int y = 0, m = 0, d = 0;
            if (!date.isEmpty()) {
                const QStringList parts = date.split('-');
                bool ok = parts.size() == 3;
                if (ok) y = parts[0].toInt(&ok);
                if (ok) m = parts[1].toInt(&ok);
                if (ok) d = parts[2].toInt(&ok);
                const QDate valid(y, m, d);
                if (!ok || !valid.isValid() || y < 1000 || y > 3000) {
                    json({{"error", "date takes YYYY-MM-DD (1000 to 3000), not \"" +
                                        date.left(40).toStdString() + "\""}},
                         Status::BadRequest);
                    return true;
                }
            }
            json(host_.EventsOn(y, m, d));
            return true;
        }
        if (path == "/api/stream") {
            // Server-sent events: the status now and once a second after.
            socket->setProperty("kelvo-stream", true);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                          "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n");
            socket->write("data: " + JsonBytes(host_.Status()) + "\n\n");
            streams_.append(QPointer<QTcpSocket>(socket));
            if (!publish_->isActive()) publish_->start();
            return true;
        }
        if (path == "/api/chart.svg" || path == "/api/chart.png") {
            Chart(request, socket, path.endsWith(".svg"));
            return true;
        }
        if (path == "/api/range") {
            Range(request, socket);
            return true;
        }
        if (path == "/api/openapi.json" || path == "/") {
            const QString name = path == "/" ? ":/server/index.html" : ":/server/openapi.json";
            QFile file(name);
            if (file.open(QIODevice::ReadOnly)) {
                responder.write(file.readAll(),
                                path == "/" ? "text/html; charset=utf-8" : "application/json");
                return true;
            }
        }
        json({{"error", "no such resource: " + path.left(100).toStdString()}}, Status::NotFound);
        return true;
    }
    if (request.method() == Method::Post && path.startsWith("/api/")) {
        const std::string what = path.mid(5).toStdString();
        if (what != "stop" && what != "park" && what != "follow" && what != "goto" &&
            what != "source") {
            json({{"error", "no such order: " + what.substr(0, 100)}}, Status::NotFound);
            return true;
        }
        if (settings_.Token.empty() || !BearerMatches(request.value("Authorization"), settings_.Token)) {
            json({{"error", settings_.Token.empty()
                                ? "writes are refused: the station has no token"
                                : "a write needs Authorization: Bearer <token>"}},
                 Status::Unauthorized);
            return true;
        }
        Json body = Json::object();
        if (!request.body().isEmpty()) {
            body = Json::parse(request.body().toStdString(), nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                json({{"error", "the body is no JSON object"}}, Status::BadRequest);
                return true;
            }
        }
        const ParsedOrder order = OrderOf(what, body);
        if (!order.Made)
            json({{"error", order.Why}},
                 order.Status == 409 ? Status::Conflict : Status::BadRequest);
        else if (const std::optional<Problem> why = host_.Apply(*order.Made))
            json({{"error", Describe(*why)}}, Status::Conflict);
        else
            json({{"done", what}});
        return true;
    }
    json({{"error", "method not allowed"}}, Status::MethodNotAllowed);
    return true;
}

namespace {

// The answer's head for a body that runs until the connection closes.
QByteArray StreamHead(const char* type) {
    return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
           "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

}  // namespace

void StationServer::Chart(const QHttpServerRequest& request, QTcpSocket* socket, bool svg) {
    QHttpServerResponder responder = makeResponder(request, socket);
    auto refuse = [&](const std::string& why) {
        responder.write(JsonBytes({{"error", why}}), "application/json", Status::BadRequest);
    };
    const QUrlQuery query = request.query();
    int size[2] = {1600, 1000};
    const char* keys[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        const QString text = query.queryItemValue(keys[i]);
        if (text.isEmpty()) continue;
        bool ok = false;
        size[i] = text.toInt(&ok);
        if (!ok || size[i] < 100 || size[i] > 4000)
            return refuse(std::string(keys[i]) + " takes a number of pixels from 100 to 4000, not \"" +
                          text.left(40).toStdString() + "\"");
    }
    // The yes-or-no keys: polar (the polar view), tracks (the Sun's and the
    // Moon's), others (the other sources up now).
    bool flags[3] = {false, false, false};
    const char* flagKeys[3] = {"polar", "tracks", "others"};
    for (int i = 0; i < 3; ++i) {
        const QString text = query.queryItemValue(flagKeys[i]);
        if (!text.isEmpty() && text != "0" && text != "1" && text != "true" && text != "false")
            return refuse(std::string(flagKeys[i]) + " takes 1 or 0 (true or false), not \"" +
                          text.left(40).toStdString() + "\"");
        flags[i] = text == "1" || text == "true";
    }
    ChartView view = flags[0] ? ChartView::Polar : ChartView::Rectangular;
    if (const QString named = query.queryItemValue("view"); !named.isEmpty()) {
        const std::optional<ChartView> v = ChartViewNamed(named.toStdString());
        if (!v || (flags[0] && *v != ChartView::Polar))
            return refuse(std::string("view takes ") + ChartViewNames + ", not \"" +
                          named.left(40).toStdString() + "\"");
        view = *v;
    }
    ChartExtras extras;
    extras.SunMoonTracks = flags[1];
    extras.OtherSources = flags[2];
    const ChartScene scene = host_.Scene(extras);
    std::string why;
    const std::optional<QByteArray> bytes = PictureBytes(
        svg, size[0], size[1], scene.Title,
        [&](QPainter& p, QSizeF area) { PaintSkyChart(p, area, scene, view); }, why);
    if (!bytes) {
        responder.write(JsonBytes({{"error", why}}), "application/json",
                        Status::InternalServerError);
        return;
    }
    responder.write(*bytes, svg ? "image/svg+xml" : "image/png");
}

void StationServer::Range(const QHttpServerRequest& request, QTcpSocket* socket) {
    auto refuse = [&request, socket, this](const std::string& why) {
        makeResponder(request, socket)
            .write(JsonBytes({{"error", why}}), "application/json", Status::BadRequest);
    };
    const QUrlQuery query = request.query();
    const ObservationState& state = host_.Observed();
    RangeAsk ask;
    long long* ends[2] = {&ask.FromMs, &ask.ToMs};
    const char* names[2] = {"from", "to"};
    for (int i = 0; i < 2; ++i) {
        const QString text = query.queryItemValue(names[i], QUrl::FullyDecoded);
        const std::optional<TypedInstant> at = ParseInstant(text.toStdString());
        if (!at)
            return refuse(std::string(names[i]) +
                          " takes YYYY-MM-DDTHH:MM[:SS] (the station's clock; Z for UT), not \"" +
                          text.left(40).toStdString() + "\"");
        *ends[i] = MillisecondsOf(UtOf(state, *at, false));
    }
    const QString every = query.queryItemValue("every");
    const std::optional<long long> step = ParseDuration(every.toStdString());
    if (!step)
        return refuse("every takes a positive duration with its unit (30s, 10m, 1h, 1d), not \"" +
                      every.left(40).toStdString() + "\"");
    ask.EveryMs = *step;
    const QString format = query.queryItemValue("format");
    if (format == "jsonl")
        ask.Format = RowFormat::JsonLines;
    else if (format.isEmpty() || format == "csv")
        ask.Format = RowFormat::Csv;
    else
        return refuse("format takes csv or jsonl, not \"" + format.left(40).toStdString() + "\"");
    const QString radio = query.queryItemValue("radio");
    if (!radio.isEmpty() && radio != "0" && radio != "1")
        return refuse("radio takes 1 or 0, not \"" + radio.left(40).toStdString() + "\"");
    ask.Radio = radio == "1";
    if (const QString lowest = query.queryItemValue("min_el"); !lowest.isEmpty()) {
        bool ok = false;
        const double deg = lowest.toDouble(&ok);
        if (!ok || !(deg >= -90.0 && deg <= 90.0))
            return refuse("min_el takes an elevation in degrees from -90 to 90, not \"" +
                          lowest.left(40).toStdString() + "\"");
        ask.MinElevationDeg = deg;
    }
    if (const std::optional<Problem> why = RangeProblem(ask)) return refuse(why->Text);
    std::shared_ptr<RangeRows> rows = host_.Rows(ask);
    if (!rows || !rows->Problem().empty()) {
        makeResponder(request, socket)
            .write(JsonBytes({{"error", "no place for the source: " +
                                            (rows ? rows->Problem() : std::string("none"))}}),
                   "application/json", Status::Conflict);
        return;
    }
    // The rows are made a block at a time as the client takes them: at most
    // a quarter of a megabyte waits in the socket, and a client that takes
    // nothing for the stall time is dropped.
    socket->setProperty("kelvo-stream", true);
    socket->write(StreamHead(ask.Format == RowFormat::Csv ? "text/csv; charset=utf-8"
                                                          : "application/jsonl; charset=utf-8"));
    auto* stall = new QTimer(socket);
    stall->setSingleShot(true);
    stall->setInterval(settings_.StallTimeoutMs);
    connect(stall, &QTimer::timeout, socket, &QTcpSocket::abort);
    // One block per turn of the event loop, so that the window's clock and
    // the follower never wait on a long range.
    auto refill = [socket, rows, stall, block = std::make_shared<std::string>(rows->Header()),
                   done = std::make_shared<bool>(false)] {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        stall->start();
        if (!*done && socket->bytesToWrite() < 256 * 1024) {
            *done = !rows->Append(*block, 256);
            socket->write(block->data(), static_cast<qint64>(block->size()));
            block->clear();
        }
        if (*done) {
            stall->stop();
            socket->disconnectFromHost();  // once the rest is written
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    QTimer::singleShot(0, socket, refill);
}

void StationServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(JsonBytes({{"error", "no such resource"}}), "application/json", Status::NotFound);
}

}  // namespace kelvo
