#pragma once

#include "platform/runtime/main_queue.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

class SimulatedBleWorld;
class SimulatedDongle;
class SimulatedDonglePeripheral;
class SimulatedPeripheral;

// A dongle that can take a new application image over the air. In its application it is a
// SimulatedDongle on the air; "AT+DFU1" restarts it into update mode: the link drops, the command
// service goes away, and it comes back advertising "Voltaro DFU" (manufacturer data 0x000D "DFU"
// and its product letter) with the image service, whose identify characteristic takes the new
// image's header and whose block characteristic asks for blocks (2-byte little-endian index) and
// takes 18-byte block packets. After the last block it checks the image CRC and restarts into the
// new firmware, or reports the failure on the identify characteristic and stays in update mode.
// A refused header is sent back on the identify characteristic.
class SimulatedDfuDongle {
public:
    enum class Mode { application, restarting, updateMode };

    // Misbehaviour on request; each fault happens once, then clears itself.
    struct Faults {
        int stallAfterBlocks = -1; // goes silent on that link after this many blocks
        int dropLinkAtBlock = -1; // drops the link when this block arrives
        bool loseOneRequest = false; // the next request is never sent (a re-sent block brings it back)
        bool requestOutOfRange = false; // the first request asks for a block past the image
        bool shortRequest = false; // the first request is one byte long
        bool badCrc = false; // the check after the last block fails
        bool comeBackInUpdateMode = false; // after the last block it restarts into update mode again
    };

    static inline const QString kServiceUuid = QStringLiteral("F000FFC0-0451-4000-B000-000000000000");
    static inline const QString kIdentifyUuid = QStringLiteral("F000FFC1-0451-4000-B000-000000000000");
    static inline const QString kBlockUuid = QStringLiteral("F000FFC2-0451-4000-B000-000000000000");
    static inline const QString kUpdateModeName = QStringLiteral("Voltaro DFU");

    SimulatedDfuDongle(std::shared_ptr<SimulatedDongle> dongle, SimulatedBleWorld& world, QUuid identifier,
        double advertisingInterval = 1.0);
    ~SimulatedDfuDongle();
    SimulatedDfuDongle(const SimulatedDfuDongle&) = delete;
    SimulatedDfuDongle& operator=(const SimulatedDfuDongle&) = delete;

    Mode mode() const { return mode_; }
    SimulatedDongle& dongle() { return *dongle_; }
    Faults& faults() { return faults_; }
    // The peripheral on the air now (none while restarting).
    std::shared_ptr<SimulatedPeripheral> peripheral() const;
    // The application on the air; none in update mode or while restarting.
    SimulatedDonglePeripheral* application() const { return application_.get(); }

    // The signal strength it is heard at, in application and update mode alike.
    void setRssi(int rssi);

    // Seconds between a block arriving and the request for the next: the link's pacing.
    void setBlockInterval(double seconds) { blockInterval_ = seconds; }
    // Seconds a restart keeps the dongle off the air.
    void setRestartDelay(double seconds) { restartDelay_ = seconds; }

    // The Bluetooth SIG System ID (0x2A23, in service 0x180A) its application publishes, which carries
    // its address; by default the address its identifier ends in. None: not published (firmware
    // without it).
    void setSystemId(std::optional<QByteArray> systemId);

    // Restarts into update mode now, as after an interrupted update.
    void restartIntoUpdateMode();

    int identifyCount() const { return identifies_; }
    int blocksReceived() const { return blocksReceived_; } // all links together
    int installedImages() const { return installed_; }

private:
    void restart(Mode target);
    void bringUpApplication();
    void bringUpUpdateMode();
    void onIdentify(const QByteArray& header);
    void onBlock(const QByteArray& packet);
    void request(int index);
    void sendRequest(const QByteArray& bytes);
    void finishImage();
    void resetSession();
    void publishSystemId();

    std::shared_ptr<SimulatedDongle> dongle_;
    std::weak_ptr<SimulatedBleWorld> world_;
    QUuid identifier_;
    double advertisingInterval_;
    Mode mode_ = Mode::application;
    std::unique_ptr<SimulatedDonglePeripheral> application_;
    std::shared_ptr<SimulatedPeripheral> updateMode_;
    Faults faults_;
    double blockInterval_ = 0.01;
    double restartDelay_ = 2.0;
    std::optional<QByteArray> systemId_;
    std::optional<int> rssi_;
    bool hasSystemIdService_ = false;

    // The image being received on the current link.
    bool receiving_ = false;
    bool silent_ = false;
    int total_ = 0;
    int expected_ = 0;
    int received_ = 0;
    QByteArray image_;
    WorkItem pending_;
    WorkItem restartWork_;

    int identifies_ = 0;
    int blocksReceived_ = 0;
    int installed_ = 0;
};

} // namespace voltaro
