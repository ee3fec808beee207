#include "main/glib_log.hpp"

#include <glib.h>

#include <string>

#include "lib/log_service.hpp"

namespace vtq::shell {

namespace {

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                              gpointer) {
    std::string domain = "glib";
    std::string message;
    for (gsize i = 0; i < n_fields; ++i) {
        std::string_view key = fields[i].key;
        const char* value = static_cast<const char*>(fields[i].value);
        if (value == nullptr) continue;
        std::string text = fields[i].length < 0
                               ? std::string(value)
                               : std::string(value, static_cast<std::size_t>(fields[i].length));
        if (key == "GLIB_DOMAIN") domain = text;
        if (key == "MESSAGE") message = text;
    }
    auto logger = log::target(domain);
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
        logger->error(message);
    } else if (level & G_LOG_LEVEL_WARNING) {
        logger->warn(message);
    } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
        logger->info(message);
    }
    // Debug records are dropped, as the log level is Info.
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() { g_log_set_writer_func(write_record, nullptr, nullptr); }

}  // namespace vtq::shell
