/*
 * Finds messages by dotted path in the current locale's catalogue and converts them from Qt
 * strings. The catalogue is chosen again on each call, and an entry of an unsuitable kind gives no
 * value.
 */
#include "trtc_text_lookup.h"

#include <QVariantMap>

namespace app {

std::optional<std::string> LocaleTextLookup::lookup(std::string_view dottedPath) const {
    const auto value = catalogOf(settings_->currentLocale()).lookup(dottedPath);
    if (!value.isText()) return std::nullopt;
    return value.text().toStdString();
}

std::optional<std::string> LocaleTextLookup::format(std::string_view dottedPath,
                                                    const std::vector<Param>& params) const {
    const auto value = catalogOf(settings_->currentLocale()).lookup(dottedPath);
    // An entry that is plain text is returned as it stands and the parameters are ignored; only a
    // function entry uses them.
    if (value.isText()) return value.text().toStdString();
    if (!value.isFunction()) return std::nullopt;
    QVariantMap args;
    for (const auto& [name, text] : params)
        args.insert(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), QString::fromStdString(text));
    try {
        return value(args).toStdString();
    } catch (const std::exception&) {
        return std::nullopt;  // parameters that do not fit the template
    }
}

}  // namespace app
