// The media connections of a stream: the live reader thread and the export
// step behind imports. Packet parsing lives in media_format; this file does the
// socket work and the delivery to the host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "driver/halvex_base.h"
#include "driver/media_format.h"
#include "driver/socket_util.h"
#include "framework/import_thread.h"
#include "framework/stream_adapters.h"

using namespace halvex::media;

namespace {

constexpr int kWaitSliceMs = 100;         // stop flag checks while waiting
constexpr int kReadinessWaitMs = 5000;    // a device silent this long ends the stream
constexpr int kConnectTimeoutMs = 10000;  // a silent address does not hold the reader for minutes
constexpr int kHandshakeReads = 1000;

#ifdef HALVEX_LARGE_STACKS
constexpr size_t kReaderStackSize = 8u * 1024u * 1024u;
#else
constexpr size_t kReaderStackSize = 64u * 1024u;
#endif

// Live packet bytes: read ahead from the stream's connection in as large pieces as
// the socket has, parts handed out of the read-ahead window in place.
class LiveSource : public ReadAheadSource {
public:
    LiveSource(CHalvexBase* device, unsigned idx) : device_(device), idx_(idx) {}

protected:
    size_t Receive(uint8_t* destination, size_t atLeast, size_t atMost) override {
        const int got = device_->ReceiveMedia(destination, static_cast<int>(atLeast), static_cast<int>(atMost), idx_,
                                              false);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

private:
    CHalvexBase* device_;
    unsigned idx_;
};

// Export packet bytes: exactly what the step parses, since the connection outlives
// the step.
class ExportSource : public ByteSource {
public:
    ExportSource(CHalvexBase* device, unsigned idx) : device_(device), idx_(idx) {}
    bool Read(uint8_t* destination, size_t n) override {
        if (n > kBufferSize) return false;
        const int want = static_cast<int>(n);
        return device_->ReceiveMedia(destination, want, want, idx_, true) == want;
    }

private:
    CHalvexBase* device_;
    unsigned idx_;
};

// A stream path goes into the request line as it stands: no blanks or control bytes.
bool UsablePath(const std::string& path) {
    if (path.empty()) return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

void SetTimeout(int fd, int option, int milliseconds, bool* ok) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) *ok = false;
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Waits for `events` in short slices; false on time-out, error or stop.
bool WaitFor(int fd, short events, int timeoutMs, const std::atomic<bool>& stop) {
    for (int waited = 0; waited < timeoutMs; waited += kWaitSliceMs) {
        if (stop.load()) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, kWaitSliceMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) continue;
        if ((p.revents & events) != 0) return true;
        // POLLERR / POLLHUP / POLLNVAL without the wanted event.
        if ((p.revents & POLLHUP) != 0 && (events & POLLIN) != 0) return true;  // recv reports the end
        return false;
    }
    return false;
}

// The media port: the stream's own, else the page's, else 80.
unsigned short MediaPort(unsigned short videoPort, const std::string& streamPort) {
    if (videoPort != 0) return videoPort;
    char* end = nullptr;
    const long v = std::strtol(streamPort.c_str(), &end, 10);
    if (end != streamPort.c_str() && v > 0 && v <= 65535) return static_cast<unsigned short>(v);
    return 80;
}

// The audio header's value per channel; a channel count of 0 or below cannot divide,
// so the value then goes on as it stands.
uint32_t PerChannelValue(const AudioHeader& audio) {
    return audio.channels > 0 ? audio.value / static_cast<uint32_t>(audio.channels) : audio.value;
}

void SplitTime(uint64_t t, uint32_t* low, uint32_t* high) {
    *low = static_cast<uint32_t>(t & 0xffffffffu);
    *high = static_cast<uint32_t>(t >> 32);
}

// The handshake: the reply header, read 60 bytes first and then one byte at a time so no
// packet byte is taken with it.
bool ReadReplyHeader(CHalvexBase* device, unsigned idx, bool exportConnection, uint8_t* buffer,
                     const std::atomic<bool>& stop) {
    size_t have = 0;
    for (int i = 0; i < kHandshakeReads && !stop.load(); ++i) {
        const int want = i == 0 ? 60 : 1;
        const int got = device->ReadMedia(buffer + have, want, idx, exportConnection);
        if (got <= 0) return false;
        have += static_cast<size_t>(got);
        if (got < want) return false;  // stop requested during the read
        const std::string_view text(reinterpret_cast<const char*>(buffer), have);
        if (text.find("octet-stream") != std::string_view::npos && have >= 4 &&
            text.substr(have - 4) == "\r\n\r\n") {
            return true;
        }
    }
    return false;
}

}  // namespace

void CHalvexBase::PublishSocket(unsigned idx, bool exportConnection, int fd) {
    boost::mutex::scoped_lock lock(streams[idx].socketMutex);
    (exportConnection ? streams[idx].exportSocket : streams[idx].liveSocket) = fd;
}

void CHalvexBase::WakeLiveSocket(unsigned idx) {
    boost::mutex::scoped_lock lock(streams[idx].socketMutex);
    WakeSocket(streams[idx].liveSocket);
}

void CHalvexBase::CloseStreamSocket(unsigned idx, bool exportConnection) {
    boost::mutex::scoped_lock lock(streams[idx].socketMutex);
    CloseSocket(exportConnection ? streams[idx].exportSocket : streams[idx].liveSocket);
    // A closed export connection is no longer connected, whoever closed it: the next
    // step starts with a handshake.
    if (exportConnection) streams[idx].exportConnected = false;
}

namespace halvex::media {
void ReaderStateDeleter::operator()(ReaderState* state) const { delete state; }
}  // namespace halvex::media

// Marks an export step of a stream as running, so a host thread that ends the export
// connection meanwhile only shuts its socket down (the step uses the descriptor). It
// also lends the step the export's reader state: the one an earlier step of the same
// export kept (with the parameter blocks and the clock shift it carries), else a new
// one; the step keeps it for the next step only while the export connection stays open.
class ExportStepMark {
public:
    ExportStepMark(CHalvexBase* device, unsigned idx) : stream_(device->streams[idx]) {
        boost::mutex::scoped_lock lock(stream_.socketMutex);
        stream_.exportStepRunning = true;
        // Steps run on the import thread while its import runs: the ticket is that import's.
        stream_.exportTicket = device->m_importThread.m_ticket.load();
        state_ = std::move(stream_.exportReader);
    }
    ~ExportStepMark() {
        std::unique_ptr<ReaderState, ReaderStateDeleter> dropped;  // freed after the lock
        boost::mutex::scoped_lock lock(stream_.socketMutex);
        stream_.exportStepRunning = false;
        (keep_ ? stream_.exportReader : dropped) = std::move(state_);
    }
    ExportStepMark(const ExportStepMark&) = delete;
    ExportStepMark& operator=(const ExportStepMark&) = delete;

    // The reader state, as a new export step starts with it; null when it cannot be had.
    ReaderState* State() {
        if (!state_) state_.reset(new (std::nothrow) ReaderState);
        if (!state_ || !state_->ok()) {
            state_.reset();
            return nullptr;
        }
        state_->NextExportStep();
        return state_.get();
    }
    void Keep(bool keep) { keep_ = keep; }

private:
    StreamState& stream_;
    std::unique_ptr<ReaderState, ReaderStateDeleter> state_;
    bool keep_ = false;
};

void CHalvexBase::EndExportConnection(unsigned idx, uint64_t ticket) {
    if (idx >= kStreamCount) return;
    boost::mutex::scoped_lock lock(streams[idx].socketMutex);
    // A stop aimed at an import that has ended leaves the next import's connection alone.
    if (ticket != kAnyImport && streams[idx].exportTicket != ticket) return;
    if (streams[idx].exportStepRunning) {
        // The step's read fails at once; the step closes the socket.
        WakeSocket(streams[idx].exportSocket);
        return;
    }
    CloseSocket(streams[idx].exportSocket);
    streams[idx].exportConnected = false;
}

int CHalvexBase::MapAudioCodec(const char* name) { return AudioCodecBit(name); }

// A live video packet's codec header updates the stream's settings; the frame record then
// carries the stream's codec and size. (An export keeps its own, in its reader state.)
void CHalvexBase::ApplyVideoPacket(const Packet& packet, unsigned idx, FrameInfo& frame) {
    boost::mutex::scoped_lock lock(streams[idx].videoHeaderMutex);
    StreamSettings& settings = m_streamSettings[idx];
    VideoFormat format{settings.codec, settings.width, settings.height};
    ApplyCodecHeader(packet, format, frame);
    if (!packet.hasCodecHeader) return;
    settings.codec = format.codec;
    settings.width = format.width;
    settings.height = format.height;
}

void CHalvexBase::SetAudioClbk(AudioClbk fn, void* ctxA, void* ctxB) {
    m_audioClbk.Set({fn, ctxA, ctxB});
    audioDelivery = &StreamAudioAdapter;
}

int CHalvexBase::IsConnected(unsigned idx) { return idx < kStreamCount && streams[idx].streamConnected ? 1 : 0; }

const std::atomic<bool>& CHalvexBase::ConnectionStop(unsigned idx, bool exportConnection) const {
    // The export connection belongs to the import: the live stream's stop is not its stop.
    // The live connection's is its reader's own: a Connect clears the stream's stop request
    // while the reader of the connection before may still run.
    return exportConnection ? m_importThread.m_stop : streams[idx].reader.StopFlag();
}

int CHalvexBase::ReadMedia(uint8_t* buffer, int n, unsigned idx, bool exportConnection) {
    if (idx >= kStreamCount || n < 0) return -1;
    std::atomic<int>& member = exportConnection ? streams[idx].exportSocket : streams[idx].liveSocket;
    const std::atomic<bool>& stop = ConnectionStop(idx, exportConnection);
    auto fail = [&]() {
        CloseStreamSocket(idx, exportConnection);
        return -1;
    };
    if (member.load() < 0) {
        std::string path;
        if (exportConnection) {
            path = streams[idx].exportPath;
        } else {
            boost::mutex::scoped_lock lock(streams[idx].socketMutex);
            path = streams[idx].streamPath;
        }
        if (!UsablePath(path)) return -1;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        // Published before connecting, so a stop request can wake every later wait.
        PublishSocket(idx, exportConnection, fd);
        if (stop.load()) return fail();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(MediaPort(m_streamSettings[idx].videoPort, StreamPortText()));
        addr.sin_addr.s_addr = m_ip;
        if (!SetBlocking(fd, false)) return fail();
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno != EINPROGRESS) return fail();
            if (!WaitFor(fd, POLLOUT, kConnectTimeoutMs, stop)) return fail();
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return fail();
        }
        if (!SetBlocking(fd, true)) return fail();
        bool ok = true;
        SetTimeout(fd, SO_SNDTIMEO, 5000, &ok);
        if (!ok) return fail();
        const std::string request = "GET " + path + " HTTP/1.0\r\nKeep-Alive: timeout=30\r\n\r\n";
        if (!WaitFor(fd, POLLOUT, kReadinessWaitMs, stop)) return fail();
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t r = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return fail();
            sent += static_cast<size_t>(r);
        }
        SetTimeout(fd, SO_RCVTIMEO, 10000, &ok);
        if (!ok) return fail();
    }
    return ReceiveMedia(buffer, n, n, idx, exportConnection);
}

int CHalvexBase::ReceiveMedia(uint8_t* buffer, int atLeast, int atMost, unsigned idx, bool exportConnection) {
    if (idx >= kStreamCount || atLeast < 0 || atMost < atLeast) return -1;
    const int fd = (exportConnection ? streams[idx].exportSocket : streams[idx].liveSocket).load();
    if (fd < 0) return -1;
    const std::atomic<bool>& stop = ConnectionStop(idx, exportConnection);
    auto fail = [&]() {
        CloseStreamSocket(idx, exportConnection);
        return -1;
    };
    int got = 0;
    while (got < atLeast && !stop.load()) {
        // Receive what is there; wait (in short slices that see a stop) only when nothing is.
        const ssize_t r = recv(fd, buffer + got, static_cast<size_t>(atMost - got), MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<int>(r);
            continue;
        }
        if (r == 0) return fail();
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail();
        if (!WaitFor(fd, POLLIN, kReadinessWaitMs, stop)) {
            if (stop.load()) break;
            return fail();
        }
    }
    return got;
}

bool CHalvexBase::StartReader(unsigned idx) {
    if (idx >= kStreamCount) return false;
    StreamState& stream = streams[idx];
    if (stream.reader.ContinueInBody(stream.restartDue)) return true;
    // A reader past its last callback ends at once.
    stream.reader.Join();
    return stream.reader.Start("media reader", [this, idx] { LiveStreamThread(idx); }, kReaderStackSize);
}

bool CHalvexBase::ContinueReading(unsigned idx) { return streams[idx].reader.ResumeIfDue(streams[idx].restartDue); }

void CHalvexBase::LiveStreamThread(unsigned idx) {
    do {
        // Nothing may escape a reader thread: the host process would end.
        try {
            RunLiveReader(idx);
        } catch (...) {
            LogLine("media reader of stream " + std::to_string(idx) + " of " + m_ipText.Get() + " failed");
        }
        streams[idx].streamConnected = false;
        CloseStreamSocket(idx, false);
    } while (ContinueReading(idx));
}

void CHalvexBase::RunLiveReader(unsigned idx) {
    ReaderState state;
    LiveSource source(this, idx);
    if (!state.ok() || !source.ok()) {
        streams[idx].streamConnected = false;
        CloseStreamSocket(idx, false);
        return;
    }
    // The reader's own stop: a Connect clears the stream's stop request while this reader
    // (of the connection before) may still run.
    const std::atomic<bool>& stop = streams[idx].reader.StopFlag();
    if (ReadReplyHeader(this, idx, false, state.buffer(), stop)) streams[idx].streamConnected = true;

    TimestampRebaser rebaser;
    Packet packet;
    while (streams[idx].streamConnected.load()) {
        if (stop.load()) break;
        const ParseStatus status = ReadPacket(source, state, &packet, false);
        if (status == ParseStatus::ShortPayload && packet.header.payloadLength == 0) {
            // An empty frame carries nothing to show: it is skipped and the stream goes on
            // (its codec header still describes the stream; parameter blocks wait for the
            // next frame).
            ApplyVideoPacket(packet, idx, state.frame);
            continue;
        }
        if (status != ParseStatus::Ok) {
            state.parameterBlocksPending = false;
            break;
        }
        const MediaPacketHeader& h = packet.header;
        if (h.type == kVideo) {
            ApplyVideoPacket(packet, idx, state.frame);
            state.frame.parameterBlocks = state.parameterBlocksPending ? state.parameterArea : nullptr;
            const uint64_t when = rebaser.Rebase(h.timestampUs * 10, m_clock->FileTimeNow());
            const auto cb = m_videoClbk.Get();
            if (cb.fn != nullptr) {
                uint32_t low = 0, high = 0;
                SplitTime(when, &low, &high);
                cb.fn(cb.ctxB, packet.payload, static_cast<int32_t>(packet.payloadLength), 0, low, high, &state.frame,
                      static_cast<int32_t>(idx), cb.ctxA);
            }
            state.parameterBlocksPending = false;
            state.frame.parameterBlocks = nullptr;
        } else if (h.type == kAudio) {
            const int codec = MapAudioCodec(packet.audio.name);
            if (codec == HALVEX_AUDIO_UNKNOWN) continue;
            const bool stereo = packet.audio.channels > 1;
            const uint32_t value = PerChannelValue(packet.audio);
            int32_t extra32[2] = {0, 0};
            const void* extra = nullptr;
            int32_t extraLength = 0;
            if (codec == HALVEX_AUDIO_G726 || codec == HALVEX_AUDIO_G726RBO) {
                extra32[0] = packet.audio.rateCode * 8000;
                extra = extra32;
                extraLength = 4;
            } else if (codec == HALVEX_AUDIO_AAC || codec == HALVEX_AUDIO_ADPCM) {
                if (packet.audioConfigLength != 0) {
                    extra = packet.audioConfig;
                    extraLength = static_cast<int32_t>(packet.audioConfigLength);
                }
            } else if (codec == HALVEX_AUDIO_PCM) {
                extra32[0] = 16;
                extra32[1] = 100;
                extra = extra32;
                extraLength = 8;
            }
            if (AudioDeliveryFn fn = audioDelivery) {
                uint32_t low = 0, high = 0;
                SplitTime(m_clock->FileTimeNow(), &low, &high);
                fn(packet.payload, static_cast<int32_t>(packet.payloadLength), static_cast<int32_t>(low),
                   static_cast<int32_t>(high), 0, codec, static_cast<int32_t>(value), stereo ? 1 : 0, extra,
                   extraLength, this);
            }
        } else if (h.type == kMetadata) {
            const int kind = MetadataKind(h.flags);
            if (!packet.metadataTagged || kind < 0) continue;
            uint32_t low = 0, high = 0;
            SplitTime(m_clock->FileTimeNow(), &low, &high);
            // No lock is held across the host's call: a callback of it may stop a stream
            // whose reader, or an import, is delivering metadata of this device too.
            const auto cb = m_metaDataClbk.Get();
            if (cb.fn != nullptr) {
                cb.fn(cb.ctxB, packet.payload, static_cast<int32_t>(packet.payloadLength), low, high, 0, kind, cb.ctxA);
            }
        }
        // Parameter blocks wait in the reader state for the next video frame.
    }
    streams[idx].streamConnected = false;
    CloseStreamSocket(idx, false);
}

void CHalvexBase::WakeImport(uint64_t ticket) {
    // The export steps run on the import thread, always on stream 0: a step of the stopped
    // import waiting in the export socket returns at once (a read failure) instead of after
    // its time-out and closes the socket itself; between two steps the socket is closed here.
    EndExportConnection(0, ticket);
}

// One packet of the export per step. A video frame (12) and any other packet the export
// carries (13: parameter blocks, which ride on the next frame as in a live stream, audio
// and metadata, each to its import callback, and an empty frame, which is skipped) and a frame
// that came before the export named a known codec (15, not delivered) keep the connection for
// the next step; the end marker (0), the import's stop (8) and every failure close it. The
// export keeps its own codec and size: live frames of the same stream index neither change
// nor take them.
int CHalvexBase::ReadExportStep(unsigned idx, int* bytes) {
    if (idx >= kStreamCount) return rc(ResultCode::InvalidData);
    int dummy = 0;
    if (bytes == nullptr) bytes = &dummy;
    *bytes = 0;
    ExportStepMark mark(this, idx);
    ReaderState* reader = mark.State();
    if (reader == nullptr) {
        CloseStreamSocket(idx, true);
        return kReadNoBuffer;
    }
    const std::atomic<bool>& stop = ConnectionStop(idx, true);
    ImportReadResult result = kReadNoExport;
    bool connectedNow = false;
    if (!streams[idx].exportConnected.load()) {
        // A new export: nothing of an earlier one carries over. Its frames are shifted by the
        // clock difference it was opened with until a clock read of their own works.
        reader->Reset();
        reader->exportShift.Seed(streams[idx].exportClockOffset);
        if (ReadReplyHeader(this, idx, true, reader->buffer(), stop)) {
            streams[idx].exportConnected = true;
            connectedNow = true;
        }
    }
    if (streams[idx].exportConnected.load() && !stop.load()) {
        ExportSource source(this, idx);
        Packet packet;
        const ParseStatus status = ReadPacket(source, *reader, &packet, true);
        const MediaPacketHeader& h = packet.header;
        // The device clock first, then the host's: the shift must not carry the clock
        // request's own latency.
        auto shifted = [&](uint64_t t) {
            const uint64_t device = GetDeviceTime();
            return reader->exportShift.Shift(t, device, m_clock->FileTimeNow());
        };
        uint32_t low = 0, high = 0;
        switch (status) {
            case ParseStatus::ReadFailed:
            case ParseStatus::Oversize: result = kReadFailed; break;
            case ParseStatus::ShortPayload:
                if (h.payloadLength != 0) {
                    result = kReadShortPayload;
                    break;
                }
                // An empty frame carries nothing to show: it is skipped and the export goes
                // on (its codec header still describes the export; parameter blocks wait for
                // the next frame).
                ApplyCodecHeader(packet, reader->exportFormat, reader->frame);
                result = kReadDataMore;
                break;
            case ParseStatus::BadMagic:
            case ParseStatus::BadType: result = kReadBadPacket; break;
            case ParseStatus::Ok:
                if (h.type == kEndOfExport) {
                    result = connectedNow ? kReadNoExport : kReadComplete;
                } else if (h.type == kVideo) {
                    ApplyCodecHeader(packet, reader->exportFormat, reader->frame);
                    if (reader->exportFormat.codec == 0) {
                        // Before the export names a codec the table holds (its first key
                        // frame's header) a frame has neither codec nor size, and a delta
                        // frame's key frame lies before the export: it is read but not
                        // delivered, and the import counts it. Parameter blocks wait for the
                        // next delivered frame.
                        *bytes = static_cast<int>(packet.payloadLength);
                        result = kReadHeldBack;
                        break;
                    }
                    reader->frame.parameterBlocks = reader->parameterBlocksPending ? reader->parameterArea : nullptr;
                    SplitTime(shifted(h.timestampUs * 10), &low, &high);
                    // The user values first, then the function (ClearCallbacks clears the
                    // import record first): a function read is of a registration whose user
                    // values were still set.
                    const auto ctx = m_videoClbk.Get();
                    if (ImportVideoClbk fn = m_importClbk.Get().video) {
                        fn(ctx.ctxB, packet.payload, static_cast<int32_t>(packet.payloadLength), 0, low, high,
                           &reader->frame, static_cast<int32_t>(idx), 0, ctx.ctxA);
                    }
                    reader->parameterBlocksPending = false;
                    reader->frame.parameterBlocks = nullptr;
                    *bytes = static_cast<int>(packet.payloadLength);
                    result = kReadData;
                } else if (h.type == kAudio) {
                    result = kReadDataMore;
                    *bytes = static_cast<int>(packet.payloadLength);
                    const int codec = MapAudioCodec(packet.audio.name);
                    if (codec != HALVEX_AUDIO_UNKNOWN) {
                        AudioInfo info{};
                        info.codec = codec;
                        info.multiChannel = packet.audio.channels > 1 ? 1 : 0;
                        info.value = static_cast<int32_t>(PerChannelValue(packet.audio));
                        SplitTime(shifted(h.timestampUs * 10), &low, &high);
                        const auto ctx = m_audioClbk.Get();
                        if (ImportAudioClbk fn = m_importClbk.Get().audio) {
                            fn(ctx.ctxB, packet.payload, static_cast<int32_t>(packet.payloadLength), low, high, 0,
                               &info, 0, ctx.ctxA);
                        }
                    }
                } else if (h.type == kParameterBlocks) {
                    // Kept in the reader state for the next frame of this export.
                    result = kReadDataMore;
                } else if (h.type == kMetadata) {
                    result = kReadDataMore;
                    *bytes = static_cast<int>(packet.payloadLength);
                    const int kind = MetadataKind(h.flags);
                    if (packet.metadataTagged && kind >= 0) {
                        SplitTime(m_clock->FileTimeNow(), &low, &high);
                        // No lock is held across the host's call (as for live metadata).
                        const auto ctx = m_metaDataClbk.Get();
                        const ImportMetaDataClbk fn = m_importClbk.Get().metadata;
                        if (fn != nullptr) {
                            fn(ctx.ctxB, packet.payload, static_cast<int32_t>(packet.payloadLength), low, high, 0, kind,
                               0, ctx.ctxA);
                        }
                    }
                }
                break;
        }
    }
    // A read the import's stop cut short ends the step as the stop does.
    if (result == kReadFailed && stop.load()) result = kReadNoExport;
    // A packet of the export leaves the connection open for the next step; whatever else
    // ended the step closes it (clearing exportConnected), and the next opening starts
    // with a handshake.
    const bool goesOn = result == kReadData || result == kReadDataMore || result == kReadHeldBack;
    if (!goesOn) CloseStreamSocket(idx, true);
    mark.Keep(goesOn);
    return result;
}
