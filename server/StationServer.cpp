#include "StationServer.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrlQuery>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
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
// extra: more header lines, each ending in CRLF.
void Refuse(QTcpSocket* socket, int status, const char* phrase, const std::string& why,
            const QByteArray& extra = {}) {
    const QByteArray body = JsonBytes({{"error", why}});
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + phrase +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body);
    QTimer::singleShot(500, socket, [socket] { socket->disconnectFromHost(); });
}

// A steady clock's milliseconds (for the token guesses).
qint64 SteadyMs() {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// "Retry-After: S" (whole seconds, at least one) as a header line.
QByteArray RetryAfter(double seconds) {
    return "Retry-After: " + QByteArray::number(std::max(1, static_cast<int>(std::ceil(seconds)))) + "\r\n";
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
// reads it: too many at once, too many bytes, too slow to arrive, or an
// upgrade to another protocol are answered and closed here. Beyond the
// clients allowed a few more are taken into a reserve, for writes (a POST
// with a token) and the status only, so that Stop always gets through.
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
        const bool reserve = clients_ >= settings_.MaxClients;
        if (reserve && reserved_ >= settings_.Reserve) {
            Refuse(socket, 503, "Service Unavailable", "too many clients at once", RetryAfter(1));
            return;
        }
        int& count = reserve ? reserved_ : clients_;
        ++count;
        // Given back when the client goes, or at once when a client of the
        // reserve turns out to want something else (its refusal may linger).
        auto counted = std::make_shared<bool>(true);
        auto release = [&count, counted] {
            if (*counted) --count;
            *counted = false;
        };
        connect(socket, &QObject::destroyed, this, release);
        // Bytes of the request under way (none since the last answer went
        // out). Its deadline starts with its first byte and is not put off
        // by more; after an answer the same time bounds an idle connection.
        struct Watch {
            qint64 Pending = 0;
            bool Refused = false;
            bool LineChecked = false;  // the request line of the request under way
            bool HeadChecked = false;  // and its header
        };
        auto watch = std::make_shared<Watch>();
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        // (A client of the reserve shows what it wants at once.)
        deadline->setInterval(reserve ? std::min(settings_.RequestTimeoutMs, 2000) : settings_.RequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, watch, deadline, reserve, release] {
            if (watch->Refused || socket->property("kelvo-deferred").toBool()) {
                socket->readAll();  // drained: never parsed
                return;
            }
            if (watch->Pending == 0) deadline->start();
            watch->Pending += socket->bytesAvailable();
            auto refuse = [&](int status, const char* phrase, const std::string& why, const QByteArray& extra = {}) {
                socket->readAll();
                watch->Refused = true;
                Refuse(socket, status, phrase, why, extra);
            };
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
                if (why) return refuse(400, "Bad Request", *why);
            }
            if (watch->Pending > settings_.MaxRequestBytes)
                return refuse(413, "Content Too Large",
                              "a request holds at most " + std::to_string(settings_.MaxRequestBytes) + " bytes");
            // The header, once whole: an upgrade to another protocol is
            // refused once (the stream is server-sent events); the reserve
            // takes writes with a token and the status only.
            if (watch->LineChecked && !watch->HeadChecked) {
                const QByteArray head = socket->peek(settings_.MaxRequestBytes);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0) return;
                watch->HeadChecked = true;
                const QByteArray lower = head.left(end + 2).toLower();
                if (lower.contains("\nupgrade:"))
                    return refuse(426, "Upgrade Required",
                                  "no upgrade to another protocol here: the status streams as server-sent "
                                  "events from /api/stream");
                const bool write = lower.startsWith("post /api/") && lower.contains("\nauthorization:");
                const bool status = lower.startsWith("get /api/status ");
                if (reserve && !write && !status) {
                    release();
                    return refuse(503, "Service Unavailable", "too many clients at once", RetryAfter(1));
                }
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [watch, deadline] {
            if (watch->Refused) return;
            watch->Pending = 0;
            watch->LineChecked = watch->HeadChecked = false;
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
    int reserved_ = 0;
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
    } else if (what == "follow" || what == "receiver") {
        // {"on": true} or {"on": false}
        const auto on = body.find("on");
        if (on == body.end() || !on->is_boolean())
            out.Why = what + " takes {\"on\": true} or {\"on\": false}";
        else if (what == "follow")
            out.Made = FollowOrder{on->get<bool>()};
        else
            out.Made = ReceiverOrder{on->get<bool>()};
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

SceneJob ControlHost::Scene(const ChartExtras& asked) {
    const ChartInputs in = control_.Chart();
    if (asked.OtherSources && (!sources_ || sourcesRead_ != control_.SourcesRead())) {
        sources_ = std::make_shared<const Catalogue>(control_.Sources());
        sourcesRead_ = control_.SourcesRead();
    }
    ObservationState state = control_.Observed();
    // (A terms file's trouble is the status's to tell, not a worker's.)
    state.Terms.Report = [](const std::vector<std::string_view>&) {};
    SceneJob job;
    const std::string when = ChartInstantText(in.Shown);
    job.Key = when + "|" + state.SiteName + "|" + state.SourceName + "|" + (state.OfDate ? "d" : "c") +
              (asked.SunMoonTracks ? "t" : "-") + (asked.OtherSources ? "o" : "-");
    if (in.Rotator) job.Key += "|" + std::to_string(in.Rotator->AzimuthDeg) + "," + std::to_string(in.Rotator->ElevationDeg);
    ChartExtras extras = asked;
    extras.FromCatalogue = nullptr;
    job.Make = [state, in, extras, catalogue = asked.OtherSources ? sources_ : nullptr, when] {
        ChartExtras e = extras;
        e.FromCatalogue = catalogue.get();
        ChartScene scene = DaySceneOf(state, in.Clock, QString::fromLatin1(when.c_str()),
                                      QString::fromLatin1(in.Shown.TimeZone.c_str()), e);
        for (const SkyEvent& ev : in.Events) scene.Events.emplace_back(ev.Azimuth, ev.Elevation);
        if (!in.Shown.Galactic.empty())
            scene.Note = "Galactic " + QString::fromLatin1(in.Shown.Galactic.c_str());
        if (in.Rotator) scene.Rotator = QPointF(in.Rotator->AzimuthDeg, in.Rotator->ElevationDeg);
        return scene;
    };
    return job;
}

TokenGuesses::Bucket& TokenGuesses::Of(const QHostAddress& from, qint64 nowMs) {
    // (Full buckets are forgotten once there are many: a full one is a new
    // one; past that, all.)
    if (buckets_.size() > 4096)
        std::erase_if(buckets_, [&](const auto& b) {
            return b.second.Left + (nowMs - b.second.AtMs) / 1000.0 * perSecond_ >= burst_;
        });
    if (buckets_.size() > 4096) buckets_.clear();
    // An IPv6 client by its /64 (a host of its own has that many addresses).
    QString key = from.toString();
    bool mapped = false;
    from.toIPv4Address(&mapped);
    if (from.protocol() == QAbstractSocket::IPv6Protocol && !mapped) {
        Q_IPV6ADDR a = from.toIPv6Address();
        for (int i = 8; i < 16; ++i) a[i] = 0;
        key = QHostAddress(a).toString() + "/64";
    }
    auto [at, added] = buckets_.try_emplace(key, Bucket{static_cast<double>(burst_), nowMs});
    Bucket& b = at->second;
    b.Left = std::min<double>(burst_, b.Left + (nowMs - b.AtMs) / 1000.0 * perSecond_);
    b.AtMs = nowMs;
    return b;
}

bool TokenGuesses::Allowed(const QHostAddress& from, qint64 nowMs, double& waitS) {
    const Bucket& b = Of(from, nowMs);
    if (b.Left >= 1.0) return true;
    waitS = (1.0 - b.Left) / perSecond_;
    return false;
}

void TokenGuesses::Wrong(const QHostAddress& from, qint64 nowMs) {
    Bucket& b = Of(from, nowMs);
    b.Left = std::max(0.0, b.Left - 1.0);
}

namespace {

// An address as the Host header writes it: IPv6 in brackets, lower case.
std::string HostText(const QHostAddress& a) {
    QHostAddress plain = a;
    plain.setScopeId({});
    const std::string text = plain.toString().toLower().toStdString();
    return a.protocol() == QAbstractSocket::IPv6Protocol && !plain.toIPv4Address() ? "[" + text + "]" : text;
}

}  // namespace

std::vector<std::string> HostNamesOf(const QHostAddress& address, const std::vector<std::string>& allowed) {
    std::vector<std::string> names;
    const bool all = address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
                     address == QHostAddress::AnyIPv6;
    if (all) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) names.push_back(HostText(a));
        names.push_back(QHostInfo::localHostName().toLower().toStdString());
    } else {
        names.push_back(HostText(address));
    }
    if (all || address.isLoopback()) names.push_back("localhost");
    for (const std::string& n : allowed) names.push_back(QString::fromStdString(n).toLower().toStdString());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool HostAllowed(const QByteArray& header, const std::vector<std::string>& names) {
    QByteArray host = header.trimmed().toLower();
    // The port after the last colon, unless it is inside an IPv6 address's brackets.
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0 && host.indexOf(']', colon) < 0) {
        const QByteArray port = host.mid(colon + 1);
        bool ok = false;
        if (!port.isEmpty()) port.toUInt(&ok);
        if (!ok && !port.isEmpty()) return false;
        host.truncate(colon);
    }
    if (host.endsWith('.')) host.chop(1);  // (a fully qualified name)
    return !host.isEmpty() && std::find(names.begin(), names.end(), host.toStdString()) != names.end();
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
    : QAbstractHttpServer(parent),
      host_(host),
      settings_(std::move(settings)),
      guesses_(settings_.WrongTokenBurst, settings_.WrongTokensPerSecond) {
    InitServerResources();
    if (settings_.Token.size() < ShortestToken) {
        shortToken_ = !settings_.Token.empty();
        settings_.Token.clear();
    }
    workers_.setMaxThreadCount(std::max(1, settings_.Workers));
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
    QByteArray event = "data: " + JsonBytes(host_.Status()) + "\n\n";
    // Every new integration of the receiver: its spectrum, and the band's
    // power of those since the last second.
    if (const long long made = host_.Integrations(); made != published_) {
        const long long fresh = std::max<long long>(1, made - published_);
        published_ = made;
        event += "event: spectrum\ndata: " + JsonBytes(host_.Spectrum()) + "\n\n";
        for (const Json& point : host_.LatestPower(static_cast<std::size_t>(fresh)))
            event += "event: power\ndata: " + JsonBytes(point) + "\n\n";
    }
    // A client whose last events still wait here (the network's buffers
    // full: it reads nothing) three seconds running is dropped at once.
    for (const QPointer<QTcpSocket>& s : streams_) {
        const int behind = s->bytesToWrite() > 0 ? s->property("kelvo-behind").toInt() + 1 : 0;
        s->setProperty("kelvo-behind", behind);
        if (behind >= 3)
            s->abort();
        else
            s->write(event);
    }
}

StationServer::~StationServer() {
    // (The workers' answers posted to a server that is gone are dropped with it.)
    workers_.waitForDone();
}

std::optional<Problem> StationServer::Start(std::string& warning) {
    tcp_ = new GuardedTcpServer(settings_, this);
    if (!tcp_->listen(settings_.Address, settings_.Port))
        return Refusal("cannot listen on " + settings_.Address.toString().toStdString() + ":" +
                       std::to_string(settings_.Port) + ": " + tcp_->errorString().toStdString());
    bind(tcp_);
    hosts_ = HostNamesOf(settings_.Address, settings_.AllowedHosts);
    if (shortToken_)
        warning = "the token is shorter than " + std::to_string(ShortestToken) +
                  " characters: every write is refused";
    else if (!settings_.Address.isLoopback() && settings_.Token.empty())
        warning = "listening beyond this computer without a token: anyone there can read the "
                  "station (writes stay refused)";
    return std::nullopt;
}

quint16 StationServer::Port() const { return tcp_ ? tcp_->serverPort() : 0; }

void StationServer::OnWorker(std::function<std::function<void()>()> work) {
    ++working_;
    workers_.start([this, work = std::move(work)] {
        ClearUpperVectorState();  // (a worker computes)
        std::function<void()> then = work();
        // (Posted to the server: dropped with it if it is gone by then; its
        // destructor waits for the workers.)
        QMetaObject::invokeMethod(this, [this, then = std::move(then)] {
            --working_;
            then();
        }, Qt::QueuedConnection);
    });
}

void StationServer::Answer(QTcpSocket* socket, const std::string& key, std::function<Made()> work) {
    // The client waits for the answer of key; the answer closes the
    // connection: a request sent after this one on it is not answered
    // (HTTP/1.1 lets the server close; the client asks again), so answers
    // never come out of order.
    auto wait = [&] {
        waiting_[key].push_back(socket);
        socket->setProperty("kelvo-deferred", true);
        socket->setProperty("kelvo-stream", true);  // (no idle limit meanwhile)
    };
    // Made a moment ago: the same bytes.
    const qint64 now = SteadyMs();
    while (!kept_.empty() && now - kept_.front().AtMs > 2000) kept_.pop_front();
    for (const Kept& k : kept_)
        if (k.Key == key) {
            wait();
            QTimer::singleShot(0, this, [this, key, copy = k.Answer] { Done(key, copy); });
            return;
        }
    // Under way for another client: answered with it.
    if (waiting_.count(key)) return wait();
    if (Busy()) {
        Refuse(socket, 503, "Service Unavailable", "the server's workers are busy: ask again in a second",
               RetryAfter(1));
        return;
    }
    wait();
    OnWorker([this, key, work = std::move(work)]() -> std::function<void()> {
        Made made = work();
        return [this, key, made = std::move(made)] {
            kept_.push_back({key, made, SteadyMs()});
            while (kept_.size() > 4) kept_.pop_front();
            Done(key, made);
        };
    });
}

void StationServer::Done(const std::string& key, const Made& made) {
    const auto at = waiting_.find(key);
    if (at == waiting_.end()) return;
    const std::vector<QPointer<QTcpSocket>> sockets = std::move(at->second);
    waiting_.erase(at);
    const char* phrase = made.Status == 200 ? "OK" : made.Status == 409 ? "Conflict" : "Internal Server Error";
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(made.Status) + " " + phrase +
                            "\r\nContent-Type: " + made.Type + "\r\nContent-Length: " +
                            QByteArray::number(made.Body.size()) + "\r\nConnection: close\r\n\r\n";
    for (const QPointer<QTcpSocket>& s : sockets) {
        if (!s || s->state() != QAbstractSocket::ConnectedState) continue;
        s->write(head);
        s->write(made.Body);
        s->disconnectFromHost();  // once written
    }
}

bool StationServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    kelvo::ClearUpperVectorState();
    // A request sent on a connection whose answer a worker is making: not
    // answered (the answer closes the connection; see Answer).
    if (socket->property("kelvo-deferred").toBool()) return true;
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    auto json = [&](const Json& value, Status status = Status::Ok) {
        responder.write(JsonBytes(value), "application/json", status);
    };
    // The Host header names this server: a page of another name (DNS
    // rebinding) reads nothing.
    const QByteArray hostHeader = request.value("Host");
    if (hostHeader.isEmpty()) {
        json({{"error", "a request names its Host"}}, Status::BadRequest);
        return true;
    }
    if (!HostAllowed(hostHeader, hosts_)) {
        json({{"error", "this server does not answer to the host \"" + hostHeader.left(100).toStdString() +
                            "\" (station.toml's allowed_hosts names more)"}},
             Status::MisdirectedRequest);
        return true;
    }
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
            // Server-sent events: the status now and once a second after,
            // to at most half the clients (the rest are for the others).
            streams_.removeIf([](const QPointer<QTcpSocket>& s) {
                return !s || s->state() != QAbstractSocket::ConnectedState;
            });
            if (streams_.size() >= std::max(1, settings_.MaxClients / 2)) {
                responder.write(JsonBytes({{"error", "too many streams at once"}}),
                                {{"Content-Type", "application/json"}, {"Retry-After", "10"}},
                                Status::ServiceUnavailable);
                return true;
            }
            socket->setProperty("kelvo-stream", true);
            // (A small buffer in the kernel: a client that reads nothing is
            // seen behind sooner.)
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                          "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n");
            socket->write("data: " + JsonBytes(host_.Status()) + "\n\n");
            streams_.append(QPointer<QTcpSocket>(socket));
            if (!publish_->isActive()) publish_->start();
            return true;
        }
        if (path == "/api/sources") {
            json(host_.SourceNames());
            return true;
        }
        if (path == "/api/spectrum") {
            json(host_.Spectrum());
            return true;
        }
        if (path == "/api/power") {
            // ?seconds=N: the last N seconds (1 to 3600; 600 without).
            double seconds = 600.0;
            if (const QString text = request.query().queryItemValue("seconds"); !text.isEmpty()) {
                bool ok = false;
                seconds = text.toDouble(&ok);
                if (!ok || !(seconds >= 1.0 && seconds <= 3600.0)) {
                    json({{"error", "seconds takes a number from 1 to 3600, not \"" + text.left(40).toStdString() + "\""}},
                         Status::BadRequest);
                    return true;
                }
            }
            json(host_.Power(seconds));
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
            what != "source" && what != "receiver") {
            json({{"error", "no such order: " + what.substr(0, 100)}}, Status::NotFound);
            return true;
        }
        if (settings_.Token.empty()) {
            json({{"error", "writes are refused: the station has no token (station.toml's token, " +
                                std::to_string(ShortestToken) + " characters at least)"}},
                 Status::Unauthorized);
            return true;
        }
        const QByteArray given = request.value("Authorization");
        if (given.isEmpty()) {
            json({{"error", "a write needs Authorization: Bearer <token>"}}, Status::Unauthorized);
            return true;
        }
        // A few wrong tokens a second from one address at most: guessing
        // takes forever. (Refused untried meanwhile, the right one too.)
        double waitS = 0.0;
        if (!guesses_.Allowed(socket->peerAddress(), SteadyMs(), waitS)) {
            const QByteArray wait = QByteArray::number(std::max(1, static_cast<int>(std::ceil(waitS))));
            responder.write(JsonBytes({{"error", "too many wrong tokens: try again in " + wait.toStdString() + " s"}}),
                            {{"Content-Type", "application/json"}, {"Retry-After", wait}}, Status::TooManyRequests);
            return true;
        }
        if (!BearerMatches(given, settings_.Token)) {
            guesses_.Wrong(socket->peerAddress(), SteadyMs());
            json({{"error", "a write needs Authorization: Bearer <token>"}}, Status::Unauthorized);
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
    // What the chart needs of the station now; drawn on a worker, once for
    // every client asking for the same chart that second.
    const SceneJob job = host_.Scene(extras);
    const std::string key = job.Key + "|" + (svg ? "svg" : "png") + "|" + std::to_string(size[0]) + "x" +
                            std::to_string(size[1]) + "|" + std::to_string(static_cast<int>(view));
    Answer(socket, key, [job, svg, size0 = size[0], size1 = size[1], view] {
        const ChartScene scene = job.Make();
        std::string why;
        const std::optional<QByteArray> bytes = PictureBytes(
            svg, size0, size1, scene.Title,
            [&](QPainter& p, QSizeF area) { PaintSkyChart(p, area, scene, view); }, why);
        if (!bytes) return Made{500, "application/json", JsonBytes({{"error", why}})};
        return Made{200, svg ? "image/svg+xml" : "image/png", *bytes};
    });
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
    if (Busy()) {
        Refuse(socket, 503, "Service Unavailable", "the server's workers are busy: ask again in a second",
               RetryAfter(1));
        return;
    }
    // The rows are made a block at a time on a worker as the client takes
    // them: at most a quarter of a megabyte waits in the socket, and a
    // client that takes nothing for the stall time is dropped.
    socket->setProperty("kelvo-stream", true);
    socket->write(StreamHead(ask.Format == RowFormat::Csv ? "text/csv; charset=utf-8"
                                                          : "application/jsonl; charset=utf-8"));
    auto* stall = new QTimer(socket);
    stall->setSingleShot(true);
    stall->setInterval(settings_.StallTimeoutMs);
    connect(stall, &QTimer::timeout, socket, &QTcpSocket::abort);
    struct Flow {
        std::shared_ptr<RangeRows> Rows;
        std::string Block;
        bool Making = false;  // a block on a worker
        bool Done = false;    // the last made
    };
    auto flow = std::make_shared<Flow>(Flow{rows, rows->Header(), false, false});
    auto refill = std::make_shared<std::function<void()>>();
    const QPointer<QTcpSocket> client(socket);
    *refill = [this, client, flow, stall, again = std::weak_ptr<std::function<void()>>(refill)] {
        if (!client || client->state() != QAbstractSocket::ConnectedState || flow->Making) return;
        stall->start();
        if (!flow->Block.empty()) {
            client->write(flow->Block.data(), static_cast<qint64>(flow->Block.size()));
            flow->Block.clear();
        }
        if (flow->Done) {
            stall->stop();
            client->disconnectFromHost();  // once the rest is written
            return;
        }
        if (client->bytesToWrite() >= 256 * 1024) return;  // (again once some is written)
        flow->Making = true;
        OnWorker([flow, again]() -> std::function<void()> {
            flow->Done = !flow->Rows->Append(flow->Block, 256);
            return [flow, again] {
                flow->Making = false;
                if (const auto next = again.lock()) (*next)();
            };
        });
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, [refill] { (*refill)(); });
    QTimer::singleShot(0, socket, [refill] { (*refill)(); });
}

void StationServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(JsonBytes({{"error", "no such resource"}}), "application/json", Status::NotFound);
}

}  // namespace kelvo
