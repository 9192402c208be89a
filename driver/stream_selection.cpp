#include "driver/stream_selection.h"

#include "webservice/device_ws_types.h"

namespace {

// Mask by addInfo value.
constexpr int kResolutionMasks[] = {4, 2, 1, 0};
constexpr int kAnyResolution = 7;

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

void SelectAux(const ns1__ChannelDetails& video, const std::vector<ns1__ChannelDetails*>& channels,
               const ChannelMatchers& matchers, LiveSelection& sel) {
    if (video.assocIds == nullptr) return;
    for (const std::string& assoc : video.assocIds->string) {
        for (ns1__ChannelDetails* c : channels) {
            if (c == nullptr || c->id != assoc) continue;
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
                                int addInfo, bool carriesAux) {
    LiveSelection sel;
    ns1__ChannelDetails* channel = nullptr;
    for (ns1__ChannelDetails* c : channels) {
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
    if (carriesAux) SelectAux(*channel, channels, matchers, sel);
    return sel;
}
