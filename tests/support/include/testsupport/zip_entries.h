#pragma once
// The entries of a zip archive held in memory, read back with libzip, for
// tests that check what was packaged or received. Suites that include this
// link libzip (PkgConfig::LIBZIP).
#include <gtest/gtest.h>
#include <zip.h>

#include <QByteArray>

#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
    std::string name;
    std::string text;
    zip_uint16_t method = 0;
    zip_uint32_t mode = 0;  // permission bits of the external attributes
    std::time_t mtime = 0;
};

// Every entry in archive order; a test failure and no entries when the bytes
// are not a consistent zip.
inline std::vector<ZipEntry> readZip(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (src) zip_source_free(src);
        ADD_FAILURE() << "not a zip: " << zip_error_strerror(&error);
        zip_error_fini(&error);
        return {};
    }
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        std::string text(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, i, 0);
        if (!f || zip_fread(f, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
            ADD_FAILURE() << "entry " << st.name << " cannot be read";
        }
        if (f) zip_fclose(f);
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, i, 0, &os, &attributes);
        entries.push_back({st.name, text, st.comp_method, (attributes >> 16) & 07777, st.mtime});
    }
    zip_close(archive);
    return entries;
}

}  // namespace testsupport
