// The model classes of the driver.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "driver/firmware_upgrade.h"
#include "driver/halvex_base.h"
#include "framework/worker_thread.h"

// "Q7".
class CHalvexCamera : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    int ForceKeyFrame(unsigned idx) override;
    // The channel id this model's matchers look for: "video." or "audio." and the first URL's form.
    std::string ChannelIdForm(const char* prefix) const;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
    int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) override;
};

// "QTV/8800 Series" and "4400 Series".
class CHalvexQTV : public CHalvexBase {
public:
    using CHalvexBase::CHalvexBase;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchAudioChannel(ns1__ChannelDetails* details) override;
    int AppendChannelUrl(ns1__ChannelDetails* details, std::string& out) override;
};

// "Camera" and "PTZ": events, talk-back, import, configuration and firmware.
class CHalvexAnalytic : public CHalvexQTV {
public:
    CHalvexAnalytic(int id, const char* user, const char* password, unsigned short signallingPort,
                    const char* address);
    ~CHalvexAnalytic() override;
    void DestroyEventProxy();
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
    bool MatchMetadataChannel(ns1__ChannelDetails* details) override;

    // ---- configuration export and upload ----
    int GetConfiguration(char* buffer, unsigned capacity, int* size, const char* expectedHash, char* hashOut,
                         unsigned hashCapacity) override;
    int SendConfiguration(const void* data, int length) override;

    // ---- firmware upgrade ----
    int FirmwareUpgrade(const void* piece, int pieceLength, int imageSize, int lastPiece,
                        int continuation) override;
    // Whether the device's information page over plain HTTP names its manufacturer
    // (such devices take the bare image).
    bool ProbeManufacturer();
    void FirmwareUploadThread();
    // Ends a running upload at its next read (at once when it waits for a piece).
    void AbortFirmwareUpload();
    // Aborts a running upload and waits for its thread (destruction).
    void EndFirmwareUpload();

    bool alarmSourcesDirty = true;
    bool switchesDirty = true;
    std::string subscriptionId;
    std::map<std::string, int> alarmSources;
    std::map<std::string, int> switchIndex;
    boost::mutex eventProxyMutex;
    DeviceServiceSoapProxy* eventProxy = nullptr;
    std::atomic<bool> eventStop{false};
    std::string talkPath;
    std::atomic<int> talkSocket{-1};
    uint32_t talkSequence = 0;
    unsigned char talkHeader[68] = {};
    halvex::framework::WorkerThread firmwareThread;
    FirmwareUploadState firmwareUpload;
    std::vector<unsigned char> firmwareBuffer;  // guarded by firmwareUpload.mutex
    std::atomic<bool> firmwareAbort{false};
    bool firmwareRawUpload = false;
    // How long an upload waits for the host's next piece, and the device's low-speed
    // limit (1 byte per second over this many seconds). Tests shorten it.
    long firmwareStallSeconds = 60;

private:
    void StartFirmwareUpload(const unsigned char* piece, size_t length, int imageSize, bool last);
    void HandOverFirmwarePiece(const unsigned char* piece, size_t length, bool last);
};

// "Encoder".
class CHalvexAnalyticEnc : public CHalvexAnalytic {
public:
    using CHalvexAnalytic::CHalvexAnalytic;
    bool MatchVideoChannel(ns1__ChannelDetails* details) override;
};
