#pragma once

#include <QString>

namespace voltaro {

// The maker's web site: https scheme and host, no path, no trailing slash. Every address on the
// site (support form, product pages, shop, fleet page, release notes) is built from it.
inline QString siteBaseURL()
{
    return QStringLiteral("https://voltaro.app");
}

// The host name alone, as the texts that name the site show it.
inline QString siteHostName()
{
    return QStringLiteral("voltaro.app");
}

} // namespace voltaro
