// The desktop entry that scripts/run installs: it claims "tavrin:" links for
// the executable it names, whatever that path holds, and its installation
// goes through whether or not the desktop-database tools are there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "testsupport/paths.h"

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeScript(const QString& path, const QString& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// The value of a key in the [Desktop Entry] group, with the escapes of a
// string value resolved.
QString entryValue(const QString& entry, const QString& key) {
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key + QLatin1Char('='))) continue;
        const QString raw = line.mid(key.size() + 1);
        QString out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                out += next == QLatin1Char('s')   ? QStringLiteral(" ")
                       : next == QLatin1Char('n') ? QStringLiteral("\n")
                       : next == QLatin1Char('t') ? QStringLiteral("\t")
                                                  : QString(next);
            } else {
                out += raw[i];
            }
        }
        return out;
    }
    return {};
}

// The arguments of an Exec value as a launcher splits them: "%%" is a
// percent sign, then the quoting of a shell's double quotes.
QStringList execArguments(QString exec) {
    exec.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c == QLatin1Char(' ')) {
            if (any || !current.isEmpty()) args << current;
            current.clear();
            any = false;
        } else if (c == QChar(1)) {
            current += QLatin1Char('%');
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty()) args << current;
    return args;
}

struct Tools {
    const char* name;
    bool present;
    bool failing;
};

TEST(DesktopEntryTest, ClaimsTavrinLinksForTheExecutableItNames) {
    const Tools setups[] = {
        {"without the tools", false, false},
        {"with the tools", true, false},
        {"with failing tools", true, true},
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString folder = root.filePath(QStringLiteral("build \"$HOME\" `x` 50% & \\ dir"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/Velmora");
        writeScript(program, QStringLiteral("exit 0"));

        // Only the basic tools, and the desktop ones when present.
        const QString bin = root.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        for (const char* tool : {"bash", "sh", "cat", "sed", "mv", "mkdir", "dirname", "basename", "pwd"}) {
            const QString found = QStandardPaths::findExecutable(QLatin1String(tool));
            if (!found.isEmpty()) QFile::link(found, bin + QLatin1Char('/') + QLatin1String(tool));
        }
        const QString calls = root.filePath(QStringLiteral("calls.txt"));
        if (setup.present) {
            const QString ending = setup.failing ? QStringLiteral("exit 1") : QStringLiteral("exit 0");
            writeScript(bin + QStringLiteral("/update-desktop-database"),
                        QStringLiteral("echo \"update-desktop-database $*\" >>'%1'\n%2").arg(calls, ending));
            writeScript(bin + QStringLiteral("/xdg-mime"),
                        QStringLiteral("echo \"xdg-mime $*\" >>'%1'\n%2").arg(calls, ending));
        }

        QProcess install;
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("PATH"), bin);
        install.setProcessEnvironment(env);
        install.start(bin + QStringLiteral("/bash"),
                      {testsupport::qtSourcePath("scripts/install-desktop-entry"), program});
        ASSERT_TRUE(install.waitForFinished(60000));
        EXPECT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

        const QString apps = root.filePath(QStringLiteral("home/.local/share/applications"));
        const QString entry = readText(apps + QStringLiteral("/velmora.desktop"));
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        EXPECT_EQ(entryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
        EXPECT_EQ(entryValue(entry, QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/tavrin;"));
        EXPECT_EQ(execArguments(entryValue(entry, QStringLiteral("Exec"))), (QStringList{program, QStringLiteral("%u")}));
        EXPECT_EQ(QDir(apps).entryList(QDir::Files), QStringList{QStringLiteral("velmora.desktop")});
        if (setup.present) {
            EXPECT_EQ(readText(calls), QStringLiteral("update-desktop-database %1\nxdg-mime default velmora.desktop "
                                                      "x-scheme-handler/tavrin\n")
                                           .arg(apps));
        }
    }
}

}  // namespace
