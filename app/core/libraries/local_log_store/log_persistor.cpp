/*
 * Turns log records into text and back and packs them into a zip held in memory. A record's
 * instant becomes the start of its local hour, and that hour becomes a name which serves for files
 * and archive entries alike. Reading goes the other way: a name yields a start time, and a text is
 * cut at its line headers into records. The functions keep no state of their own and open no
 * files. A name or header that does not fit yields none or is skipped, whereas a zip failure
 * throws.
 */
#include "log_persistor.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

namespace app {

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;

// Integer division truncates toward zero, so a negative value with a remainder needs one more step
// down: -1500 gives -1 and then -2, while -2000 stays at -2 and 1500 gives 1.
std::int64_t floorMillis(std::int64_t micros) {
    std::int64_t q = micros / kMicrosPerMilli;
    if (micros % kMicrosPerMilli != 0 && micros < 0) --q;
    return q;
}

std::string bucketName(const LocalDateTime& t) {
    std::string name = "log_";
    name.reserve(21);
    // The name has four places for the year. Without the clamp, year 12025 would give '0' + 12 as
    // its first character, which is not a digit and could not be parsed back.
    const int year = std::clamp(t.year, 0, 9999);
    name += char('0' + year / 1000);
    name += char('0' + (year / 100) % 10);
    name += pad2(year % 100);
    name += pad2(t.month);
    name += pad2(t.day);
    name += '_';
    name += pad2(t.hour);
    name += pad2(t.minute);
    name += ".log";
    return name;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The header at a line start: "[" title "] | " time " | ". Returns the time
// text, or none when the line does not start with a header.
std::optional<std::string_view> headerTimeAt(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n || text[pos] != '[') return std::nullopt;
    // The title ends at the first ']', and a line break before it means there is no header. A
    // title that itself holds a ']' fails at the separator check below.
    std::size_t i = pos + 1;
    while (i < n && text[i] != ']' && text[i] != '\r' && text[i] != '\n') ++i;
    if (i >= n || text[i] != ']') return std::nullopt;
    ++i;
    // i can equal n here; substr then returns an empty view instead of throwing, and the
    // comparison fails.
    if (text.substr(i, 3) != " | ") return std::nullopt;
    i += 3;
    const std::size_t timeStart = i;
    // YYYY-MM-DDT
    static constexpr char kShape[] = "dddd-dd-ddT";
    // i advances with k and ends just past the "T", where the search for the bar begins. Only the
    // shape is checked, so 2025-13-40T passes here.
    for (int k = 0; k < 11; ++k, ++i) {
        if (i >= n) return std::nullopt;
        const char want = kShape[k];
        if (want == 'd' ? !isDigit(text[i]) : text[i] != want) return std::nullopt;
    }
    // [^\r\n|]+ followed by " | ": the time text ends right before " | ".
    std::size_t j = i;
    while (j < n && text[j] != '|' && text[j] != '\r' && text[j] != '\n') ++j;
    if (j >= n || text[j] != '|') return std::nullopt;
    if (j + 1 >= n || text[j + 1] != ' ') return std::nullopt;
    if (j < i + 2 || text[j - 1] != ' ') return std::nullopt;  // at least one character after "T"
    // j is at the bar and j - 1 at the blank before it, so both are left out: "[app] |
    // 2025-01-07T09:15Z | text" gives "2025-01-07T09:15Z". The view points into text and lives no
    // longer than it.
    return text.substr(timeStart, (j - 1) - timeStart);
}

QByteArray emptyZip() {
    // End-of-central-directory record of an archive without entries.
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 0x05;
    bytes[3] = 0x06;
    return bytes;
}

[[noreturn]] void throwZipError(const char* what, zip_error_t* error) {
    std::string message = std::string("log archive: ") + what;
    if (error) message += std::string(": ") + zip_error_strerror(error);
    throw std::runtime_error(message);
}

QByteArray writeZip(const std::map<std::string, std::string>& entries, std::time_t mtime) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> source(zip_source_buffer_create(nullptr, 0, 0, &error),
                                                                      &zip_source_free);
    if (!source) throwZipError("cannot create the buffer", &error);
    // On success the archive takes over the source's reference; on failure the source still
    // belongs to the unique_ptr, which frees it.
    zip_t* archive = zip_open_from_source(source.get(), ZIP_TRUNCATE, &error);
    if (!archive) throwZipError("cannot open the buffer", &error);
    // The second reference keeps the source alive past zip_close so that the finished bytes can be
    // read back. It is taken only after a successful open, since the error path above releases
    // just one.
    zip_source_keep(source.get());  // the archive releases its reference on close

    // The message is copied first because its text belongs to the archive, which zip_discard
    // frees.
    auto fail = [&](const char* what) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(std::string("log archive: ") + what + ": " + message);
    };
    for (const auto& [name, text] : entries) {
        // The final 0 tells libzip not to free the text. It is not copied either and is read as
        // late as zip_close, so entries must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, text.data(), text.size(), 0);
        if (!data) fail("cannot add an entry");
        const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes ownership of data only when it succeeds, so after a failure it has to
        // be freed here.
        if (index < 0) {
            zip_source_free(data);
            fail("cannot add an entry");
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // For Unix entries the file mode sits in the upper 16 bits of the attributes, hence the
        // shift.
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | 0644) << 16) != 0 ||
            zip_file_set_mtime(archive, i, mtime, 0) != 0)
            fail("cannot set an entry's attributes");
    }
    // The texts are read and compressed at this point. A failed close leaves the archive open, so
    // fail can still discard it.
    if (zip_close(archive) != 0) fail("cannot write");

    if (zip_source_open(source.get()) != 0) throwZipError("cannot read back", zip_source_error(source.get()));
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_source_read(source.get(), buffer, sizeof buffer);
        if (n < 0) {
            zip_source_close(source.get());
            throwZipError("cannot read back", zip_source_error(source.get()));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
    zip_source_close(source.get());
    return bytes;
}

}  // namespace

nlohmann::ordered_json PersistedLogRecord::toJson() const {
    return nlohmann::ordered_json{{"timestampMs", floorMillis(timeMicros)}, {"content", content}};
}

std::string pad2(int value) {
    std::string s(2, '0');
    s[0] = char('0' + (value / 10) % 10);
    s[1] = char('0' + value % 10);
    return s;
}

std::string buildLogPersistorBucketFileName(std::int64_t timeMicros, const LocalTimeZone& zone) {
    const LocalDateTime t = zone.toLocal(timeMicros);
    return bucketName(t);
}

std::string buildLogPersistorArchiveEntryName(std::int64_t timeMicros, const LocalTimeZone& zone) {
    return buildLogPersistorBucketFileName(timeMicros, zone);
}

std::optional<std::int64_t> tryParseLogPersistorBucketStartFromFileName(std::string_view name,
                                                                         const LocalTimeZone& zone) {
    // ^log_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})\.log$
    if (name.size() != 21 || name.substr(0, 4) != "log_" || name[12] != '_' || name.substr(17) != ".log")
        return std::nullopt;
    // The length check above keeps every index in bounds. "log_20250107_0930.log" yields 2025, 1,
    // 7, 9 and 30; the minute is taken as written, and fromLocal decides whether the fields form a
    // real date.
    int fields[5];
    const std::size_t starts[5] = {4, 8, 10, 13, 15};
    const int widths[5] = {4, 2, 2, 2, 2};
    for (int f = 0; f < 5; ++f) {
        int v = 0;
        for (int k = 0; k < widths[f]; ++k) {
            const char c = name[starts[f] + k];
            if (!isDigit(c)) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        fields[f] = v;
    }
    return zone.fromLocal(fields[0], fields[1], fields[2], fields[3], fields[4], 0);
}

std::vector<PersistedLogRecord> parsePersistedLogRecordsFromContent(std::string_view text,
                                                                    const LocalTimeZone& zone) {
    std::vector<PersistedLogRecord> records;
    if (text.empty()) return records;
    struct Match {
        std::size_t start;
        std::string_view time;
    };
    std::vector<Match> matches;
    // Tries a header at each line start. Within "\r\n" the position after '\r' holds '\n', which
    // cannot begin a header, so the pair needs no special case.
    for (std::size_t pos = 0; pos < text.size();) {
        if (auto time = headerTimeAt(text, pos)) matches.push_back({pos, *time});
        const std::size_t next = text.find_first_of("\r\n", pos);
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const auto time = parseIsoDateTime(matches[k].time, zone);
        // A header whose time cannot be read still ends the record before it, but its own lines
        // are dropped rather than joined to a neighbour.
        if (!time) continue;
        // A record runs up to the next header, so continuation lines stay with it. Text ahead of
        // the first header belongs to no record.
        const std::size_t end = k + 1 < matches.size() ? matches[k + 1].start : text.size();
        std::string_view content = text.substr(matches[k].start, end - matches[k].start);
        if (!content.empty()) records.push_back({*time, std::string(content)});
    }
    return records;
}

bool isPersistedLogRecordWithinRange(const PersistedLogRecord& record, std::int64_t startMicros,
                                     std::int64_t endMicros) {
    return record.timeMicros >= startMicros && record.timeMicros <= endMicros;
}

// The closing line break makes the next record's header start a line, which the parser relies on;
// content read back from a file already has one and stays unchanged.
void appendStoredRecordText(std::string& out, std::string_view content) {
    out.append(content);
    if (content.empty() || (content.back() != '\n' && content.back() != '\r')) out.push_back('\n');
}

LogPersistorArchive buildLogPersistorArchive(const LogPersistorConfig& config, const async::Clock& clock,
                                             std::string name, std::vector<PersistedLogRecord> records) {
    // Records with equal times keep the order in which they were passed.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.timeMicros < b.timeMicros; });
    const LocalTimeZone zone(config.zone);
    std::map<std::string, std::string> entries;  // ordered by name, which is chronological
    // One entry per local hour, named after the hour's start.
    for (const auto& record : records) {
        // 09:15 and 09:59 both map to 09:00 and share an entry. A local hour repeated when clocks
        // go back gives the same name twice, so both runs land in one entry, in time order.
        const std::int64_t hour = zone.startOfLocalHour(record.timeMicros);
        appendStoredRecordText(entries[buildLogPersistorArchiveEntryName(hour, zone)], record.content);
    }

    LogPersistorArchive archive;
    archive.name = std::move(name);
    archive.recordCount = records.size();
    // libzip writes nothing for an archive without entries.
    archive.bytes = entries.empty()
                        ? emptyZip()
                        : writeZip(entries, static_cast<std::time_t>(clock.nowMicros() / 1'000'000));
    return archive;
}

}  // namespace app
