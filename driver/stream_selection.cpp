#include "driver/stream_selection.h"

#include <string_view>
#include <unordered_map>

#include "common/log.h"
#include "webservice/device_ws_types.h"

namespace {

// Mask by addInfo value.
constexpr int kResolutionMasks[] = {4, 2, 1, 0};
constexpr int kAnyResolution = 7;

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

bool Fits(int hint, int mask) { return mask == 0 ? hint == 0 : (hint & mask) != 0; }

const ns1__VideoDetails* ChooseVideo(const ns1__ChannelDetails& channel, int mask) {
    if (channel.video == nullptr) return nullptr;
    const ns1__VideoDetails* largest = nullptr;
    for (const ns1__VideoDetails* v : channel.video->VideoDetails) {
        if (v == nullptr) continue;
        if (Fits(v->resolutionHint, mask)) return v;
        if (largest == nullptr || v->resolutionHint > largest->resolutionHint) largest = v;
    }
    return largest;
}

// Each channel's place in the list, by id: the first channel of an id and, for each
// channel, the next one with the same id (list order, so later matches still overwrite
// earlier ones). Built once per reply, so the association step is linear in the reply.
class ChannelsById {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    ChannelsById(const std::vector<ns1__ChannelDetails*>& channels, const std::atomic<bool>* stop)
        : next_(channels.size(), kNone) {
        first_.reserve(channels.size());
        for (size_t i = channels.size(); i-- > 0;) {
            if (Stopped(stop)) return;
            if (channels[i] == nullptr) continue;
            auto [at, inserted] = first_.try_emplace(std::string_view(channels[i]->id), i);
            if (!inserted) {
                next_[i] = at->second;
                at->second = i;
            }
        }
    }
    size_t First(const std::string& id) const {
        const auto at = first_.find(std::string_view(id));
        return at == first_.end() ? kNone : at->second;
    }
    size_t Next(size_t i) const { return next_[i]; }

private:
    std::unordered_map<std::string_view, size_t> first_;
    std::vector<size_t> next_;
};

void SelectAux(const ns1__ChannelDetails& video, const std::vector<ns1__ChannelDetails*>& channels,
               const ChannelMatchers& matchers, const std::atomic<bool>* stop, LiveSelection& sel) {
    if (video.assocIds == nullptr) return;
    const std::vector<std::string>& assoc = video.assocIds->string;
    const ChannelsById byId(channels, stop);
    // An id listed twice is looked up at its last place only: its earlier look-ups make
    // the same matcher calls, and the last one overwrites whatever they found.
    std::unordered_map<std::string_view, size_t> lastPlace;
    lastPlace.reserve(assoc.size());
    for (size_t k = 0; k < assoc.size(); ++k) lastPlace[std::string_view(assoc[k])] = k;
    for (size_t k = 0; k < assoc.size(); ++k) {
        if (Stopped(stop)) return;
        if (lastPlace[std::string_view(assoc[k])] != k) continue;
        for (size_t i = byId.First(assoc[k]); i != ChannelsById::kNone; i = byId.Next(i)) {
            if (Stopped(stop)) return;
            ns1__ChannelDetails* c = channels[i];
            if (matchers.audio && matchers.audio(c)) {
                sel.audioMediaId = c->id;
                if (c->audio != nullptr && !c->audio->AudioDetails.empty() && c->audio->AudioDetails.front() != nullptr) {
                    sel.audioSourceId = c->audio->AudioDetails.front()->encoderId;
                }
            }
            if (matchers.metadata && matchers.metadata(c)) {
                sel.metaMediaId = c->id;
                if (c->data != nullptr) {
                    for (const ns1__DataDetails* d : c->data->DataDetails) {
                        if (d != nullptr && d->codec == "ov3") sel.metaSourceId = d->encoderId;
                    }
                }
            }
        }
    }
}

}  // namespace

int ResolutionMask(int addInfo) {
    constexpr int kCount = static_cast<int>(sizeof kResolutionMasks / sizeof kResolutionMasks[0]);
    return addInfo >= 0 && addInfo < kCount ? kResolutionMasks[addInfo] : kAnyResolution;
}

LiveSelection SelectLiveStreams(const std::vector<ns1__ChannelDetails*>& channels, const ChannelMatchers& matchers,
                                int addInfo, bool carriesAux, const std::atomic<bool>* stop) {
    LiveSelection sel;
    ns1__ChannelDetails* channel = nullptr;
    for (ns1__ChannelDetails* c : channels) {
        if (Stopped(stop)) return sel;
        if (c != nullptr && matchers.video && matchers.video(c)) {
            channel = c;
            break;
        }
    }
    if (channel == nullptr) return sel;
    // A channel without any video stream cannot be asked for video.
    const ns1__VideoDetails* chosen = ChooseVideo(*channel, ResolutionMask(addInfo));
    if (chosen == nullptr) {
        sel.channelWithoutVideo = channel->id;
        return sel;
    }
    sel.matched = true;
    sel.videoMediaId = channel->id;
    sel.videoSourceId = chosen->encoderId;
    sel.ptzDomeId = channel->ptzDomeId;
    if (carriesAux) SelectAux(*channel, channels, matchers, stop, sel);
    return sel;
}

std::string DescribeChannels(const std::vector<ns1__ChannelDetails*>& channels, size_t limit) {
    std::string text;
    size_t shown = 0;
    size_t count = 0;
    for (const ns1__ChannelDetails* c : channels) {
        if (c == nullptr) continue;
        ++count;
        if (shown == limit) continue;
        ++shown;
        const bool video = c->video != nullptr && !c->video->VideoDetails.empty();
        text += (text.empty() ? "" : ", ") + halvex::LogField(c->id, 64) + " \"" + halvex::LogField(c->name, 64) +
                "\"" + (video ? "" : " (no video)");
    }
    if (count == 0) return "none";
    if (count > shown) text += " and " + std::to_string(count - shown) + " more";
    return text;
}
