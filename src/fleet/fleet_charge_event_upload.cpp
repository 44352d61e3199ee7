/*
 * Sends the charge history to the fleet in batches and remembers per device how far it got. The
 * stored mark selects the next batch and moves only after a successful answer, so a failed batch
 * is offered again. One upload runs at a time: a flag covers the request in flight and a
 * not-before time spaces out retries. The answer is handled on the main queue, where a full batch
 * starts the next upload directly.
 */
#include "common/voltaro_logger.h"
#include "fleet/fleet_charge_events.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

namespace {

// The date (seconds since 1970) of the newest event of the last upload that went through.
QString sentThroughKey(const QString& deviceID)
{
    return QStringLiteral("fleet_charge_events_sent_through_") + deviceID;
}

// Older versions marked uploads by the history's recording numbers, which start again when the
// history file is lost; such a mark is read once more, through the history, and then replaced.
QString recordingNumberKey(const QString& deviceID)
{
    return QStringLiteral("fleet_charge_events_through_") + deviceID;
}

std::optional<double> storedDouble(const QString& key)
{
    auto value = UserDefaults::standard().object(key);
    if (!value)
        return std::nullopt;
    // A value stored with another type counts as no mark.
    if (const double* d = value->as<double>())
        return *d;
    return std::nullopt;
}

std::optional<double> uploadMark(const QString& deviceID, FleetChargeEventSource& source)
{
    // The date mark wins; the recording number is consulted only while no date mark exists, since
    // it needs the source to translate it into a date.
    if (auto mark = storedDouble(sentThroughKey(deviceID)))
        return mark;
    if (auto number = storedDouble(recordingNumberKey(deviceID)))
        return source.markForRecordingNumber(*number);
    return std::nullopt;
}

} // namespace

void FleetLinkManager::uploadChargeEventsIfNeeded()
{
    if (chargeEventsUploadInFlight_ || Clock::now() < chargeEventsNotBefore_)
        return;
    const auto deviceID = FleetLinkStore::linkedDeviceID();
    const auto deviceKey = FleetLinkStore::linkedDeviceKey();
    if (!deviceID || !deviceKey)
        return;
    auto* source = AppContext::current().find<FleetChargeEventSource>();
    if (!source)
        return;
    // Without a mark the source offers all it has within its own time window.
    const std::vector<FleetChargeEvent> batch
        = source->uploadCandidates(uploadMark(*deviceID, *source), Clock::now().timeIntervalSince1970());
    if (batch.empty())
        return;
    // Events come oldest first, so the last one carries the mark for the whole batch.
    const double newest = batch.back().mark;
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : batch)
        events.push_back(event.payload);
    const nlohmann::json body {{"device_id", deviceID->toStdString()}, {"events", events}};
    const auto base = trustedApiBase("/charge-events");
    if (!base)
        return;
    auto request = FleetRequests::makeRequest(*base, QStringLiteral("charge-events"), body, deviceKey);
    if (!request)
        return;
    // Set only after the last early return, because nothing but the answer's handler clears it
    // again.
    chargeEventsUploadInFlight_ = true;
    const std::size_t count = batch.size();
    // The weak pointer lets the manager go away during the request; the device id is copied so the
    // handler knows which link the batch belonged to.
    send(std::move(*request), [weak = weak_from_this(), id = *deviceID, newest, count](Result<HttpResponse> outcome) {
        auto self = weak.lock();
        if (!self)
            return;
        self->onQueue([outcome = std::move(outcome), id, newest, count](FleetLinkManager& m) {
            const int status = outcome.ok() ? outcome.value().status : -1;
            m.chargeEventsUploadInFlight_ = false;
            if (!outcome.ok() || status < 200 || status > 299) {
                // A 404 waits 21600 s (6 hours), any other failure 300 s (5 minutes), including a
                // missing answer, which is logged as status -1. No retry is scheduled here: a
                // failure at 12:00 lets the first call from 12:05 on try again.
                m.chargeEventsNotBefore_ = Clock::now().addingTimeInterval(status == 404 ? 21600 : 300);
                VoltaroLogger::debug(QStringLiteral("Fleet: /charge-events failed (HTTP %1) ").arg(status)
                        + (outcome.ok() ? QString() : outcome.error().description()),
                    LogCategory::notification);
                return;
            }
            // If the device was unlinked or linked anew meanwhile, no mark is written for the old
            // id.
            if (FleetLinkStore::linkedDeviceID() != id)
                return;
            UserDefaults::standard().set(sentThroughKey(id), newest);
            UserDefaults::standard().removeObject(recordingNumberKey(id));
            VoltaroLogger::debug(QStringLiteral("Fleet: sent %1 charge events").arg(count), LogCategory::notification);
            // 500 is the most the source gives at once, so a full batch may have more behind it:
            // 1200 events go out as 500, 500 and 200. The new mark must be stored before this
            // call, which reads it to find the next batch.
            if (count == 500)
                m.uploadChargeEventsIfNeeded();
        });
    });
}

} // namespace voltaro
