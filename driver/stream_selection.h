// Which device channel and streams a live stream asks for: a function of the device's
// channel list, the model's channel matchers and the host's stream settings alone.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class ns1__ChannelDetails;

// The model's channel matchers, called in the order the selection walks the list.
struct ChannelMatchers {
    std::function<bool(ns1__ChannelDetails*)> video;
    std::function<bool(ns1__ChannelDetails*)> audio;
    std::function<bool(ns1__ChannelDetails*)> metadata;
};

// What the live request asks for, copied out of the channel list (which the proxy
// releases after the call).
struct LiveSelection {
    bool matched = false;             // a video channel with a video stream was found
    std::string channelWithoutVideo;  // the id of a matched channel that has no video stream
    std::string videoMediaId, videoSourceId;
    std::string ptzDomeId;
    std::string audioMediaId, audioSourceId;  // audio is asked for when audioSourceId is set
    std::string metaMediaId, metaSourceId;    // metadata likewise
};

// The mask of resolution-class bits that a stream's "Remote Encoder Tag" (addInfo)
// asks for: H 4, M 2, L 1, None 0 (only a hint of 0 fits), anything else 7.
int ResolutionMask(int addInfo);

// The first channel the video matcher accepts; of its video streams the first whose
// resolution hint fits the mask of `addInfo`, else the one with the largest hint.
// With `carriesAux` (this stream carries the device's audio and metadata) the
// channel's associated ids are looked up, in order, for an audio channel (its first
// audio stream) and a metadata channel (its last "ov3" data stream); later matches
// overwrite earlier ones. The work is linear in the list. Once `*stop` is set the walk
// ends early (the selection is then of no use).
LiveSelection SelectLiveStreams(const std::vector<ns1__ChannelDetails*>& channels, const ChannelMatchers& matchers,
                                int addInfo, bool carriesAux, const std::atomic<bool>* stop = nullptr);

// The channels of a list as a log line names them: each id and name (outside text, made
// fit for a line) and "no video" for a channel without a video stream, the first
// `limit` of them and how many more there are; "none" for an empty list.
std::string DescribeChannels(const std::vector<ns1__ChannelDetails*>& channels, size_t limit = 8);
