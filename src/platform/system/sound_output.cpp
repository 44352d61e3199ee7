#include "platform/system/sound_output.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

namespace {

SoundOutput::Factory& registeredFactory()
{
    static SoundOutput::Factory factory;
    return factory;
}

} // namespace

void SoundOutput::registerFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

SoundOutput& SoundOutput::shared()
{
    auto& context = AppContext::current();
    if (auto* existing = context.find<SoundOutput>())
        return *existing;
    const auto& factory = registeredFactory();
    std::shared_ptr<SoundOutput> created = factory ? factory() : nullptr;
    if (!created)
        created = std::make_shared<SilentSoundOutput>();
    SoundOutput& ref = *created;
    context.set<SoundOutput>(std::move(created));
    return ref;
}

std::unique_ptr<AudioPlayer> SilentSoundOutput::makePlayer(const QUrl& url, QString* error)
{
    if (error)
        *error = QStringLiteral("No sound output in this build: cannot play %1").arg(url.toString());
    return nullptr;
}

} // namespace voltaro
