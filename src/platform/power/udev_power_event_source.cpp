#include "platform/power/udev_power_event_source.h"

#include "platform/runtime/platform_log.h"

#include <QSocketNotifier>
#include <cstring>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

namespace voltaro {

struct UdevPowerEventSource::Private {
    sd_event* event = nullptr;
    sd_device_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    Handler handler;

    static int onDevice(sd_device_monitor*, sd_device* device, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        const char* sysname = nullptr;
        if (sd_device_get_sysname(device, &sysname) < 0 || !sysname)
            return 0;
        if (self->handler)
            self->handler(QString::fromUtf8(sysname));
        return 0;
    }

    void release()
    {
        notifier.reset();
        if (monitor)
            sd_device_monitor_unref(monitor);
        monitor = nullptr;
        if (event)
            sd_event_unref(event);
        event = nullptr;
    }
};

UdevPowerEventSource::UdevPowerEventSource()
    : d(std::make_unique<Private>())
{
}

UdevPowerEventSource::~UdevPowerEventSource()
{
    d->release();
}

bool UdevPowerEventSource::start(Handler onChange)
{
    stop();
    d->handler = std::move(onChange);
    auto fail = [this](const char* step, int error) {
        platformLog(PlatformLogLevel::Warning, QStringLiteral("power"),
            QStringLiteral("udev power_supply monitor unavailable (%1: %2); power changes are polled")
                .arg(QString::fromUtf8(step), QString::fromUtf8(std::strerror(-error))));
        d->release();
        return false;
    };
    int r = sd_event_new(&d->event);
    if (r < 0)
        return fail("sd_event_new", r);
    r = sd_device_monitor_new(&d->monitor);
    if (r < 0)
        return fail("sd_device_monitor_new", r);
    r = sd_device_monitor_filter_add_match_subsystem_devtype(d->monitor, "power_supply", nullptr);
    if (r < 0)
        return fail("filter", r);
    r = sd_device_monitor_attach_event(d->monitor, d->event);
    if (r < 0)
        return fail("attach", r);
    r = sd_device_monitor_start(d->monitor, &Private::onDevice, d.get());
    if (r < 0)
        return fail("start", r);
    const int fd = sd_event_get_fd(d->event);
    if (fd < 0)
        return fail("sd_event_get_fd", fd);
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this]() {
        // Drain everything that is ready without blocking the main loop.
        while (d->event && sd_event_run(d->event, 0) > 0) { }
    });
    return true;
}

void UdevPowerEventSource::stop()
{
    d->release();
    d->handler = nullptr;
}

} // namespace voltaro
