// The driver's device object, shared by every model of the vendor.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "framework/network_camera.h"

class DeviceServiceSoapProxy;
class ns1__ChannelDetails;

// How the media reader hands live audio to the host.
using AudioDeliveryFn = int32_t (*)(const void* data, int32_t size, int32_t a, int32_t b, int32_t c,
                                    int32_t codecBit, int32_t value, uint8_t multiChannel,
                                    const void* codecData, int32_t codecDataLength, void* device);

class CHalvexBase : public CNetworkCamera {
public:
    CHalvexBase(int id, const char* user, const char* password, unsigned short signallingPort,
                const char* address);
    ~CHalvexBase() override;

    // Framework operations this driver implements.
    void SetToDisconnect(unsigned idx) override;
    int Disconnect(unsigned idx) override;
    int IsConnected(unsigned idx) override;
    int SetVideoChannel(unsigned short index, const char* name) override;
    int UpdateData() override;

    // Operations the driver adds, in this order.
    virtual int MapAudioCodec(const char* name);
    virtual bool MatchVideoChannel(ns1__ChannelDetails* details) = 0;
    virtual bool MatchAudioChannel(ns1__ChannelDetails* details) = 0;
    virtual bool MatchMetadataChannel(ns1__ChannelDetails* details);
    virtual int SendPtzMove();
    virtual void AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) = 0;
    virtual int Logout(const std::string& cookieList, bool toServer);

    // The login key of this object now.
    std::string LoginKey() const;

protected:
    // Closes a stream's live and export sockets (wakes a blocked reader) and joins its reader.
    void StopStream(unsigned idx);

public:
    std::array<boost::thread, kStreamCount> streamThreads;
    std::array<std::atomic<int>, kStreamCount> liveSockets;
    std::array<std::atomic<bool>, kStreamCount> streamConnected;
    std::array<std::atomic<int>, kStreamCount> exportSockets;
    std::array<std::atomic<bool>, kStreamCount> exportConnected;
    std::array<std::atomic<bool>, kStreamCount> stopRequested;
    std::array<std::string, kStreamCount> streamPaths;
    std::array<std::string, kStreamCount> exportPaths;
    int auxStreamIndex = -1;
    AudioDeliveryFn audioDelivery = nullptr;
    std::vector<std::string> audioOutputIds;
    boost::mutex proxyMutex;
    DeviceServiceSoapProxy* mainProxy = nullptr;
    std::string videoChannelId;
    std::string videoEncoderId;
    std::string endpointText;
    std::string detailsChannelId;
    std::string ptzDomeId;
    std::string ptzControlId;
    std::string userSuffix;
    std::string sessionCookie;
    std::string httpsPortText;
    std::string streamPortText;
    std::string liveVideoMediaId;

private:
    std::string joinedKey_;  // the key this object joined the login table under
};
