#include "cli/kestruneclibinaryresolver.h"
#include "cli/kestrunecliinstallationinspector.h"
#include "cli/processcommandexecutor.h"
#include "support/standinfixture.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;

namespace {

QString makeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &contents, bool executable)
{
    const QString path = dir.filePath(name);
    test::writeFile(path, contents);
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
    return path;
}

QProcessEnvironment overrideWith(const QString &path)
{
    QProcessEnvironment environment;
    environment.insert(KestruneCLIBinaryResolver::pathOverrideEnvironmentKey(), path);
    return environment;
}

} // namespace

TEST(KestruneCLIBinaryResolver, OverrideThenManagedLocation)
{
    QTemporaryDir dir;
    const QString managed = makeFile(dir, QStringLiteral("managed"), "#!/bin/sh\n", true);
    const QString other = makeFile(dir, QStringLiteral("other"), "#!/bin/sh\n", true);
    const QString plain = makeFile(dir, QStringLiteral("plain"), "#!/bin/sh\n", false);
    const QString missing = dir.filePath(QStringLiteral("missing"));

    struct Case
    {
        QString managedPath;
        QProcessEnvironment environment;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {managed, {}, managed},
        {managed, overrideWith(QString()), managed},          // empty counts as unset
        {missing, overrideWith(other), other},               // override without a managed tool
        {managed, overrideWith(plain), std::nullopt},        // no fallback while the override is set
        {managed, overrideWith(dir.path()), std::nullopt},   // a folder is no tool
        {plain, {}, std::nullopt},                           // not executable
        {missing, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const KestruneCLIBinaryResolver resolver(c.managedPath, c.environment);
        EXPECT_EQ(resolver.resolveBinaryURL(), c.expected) << c.managedPath.toStdString();
        EXPECT_EQ(resolver.pathHealth(), (KestruneCLIPathHealth{c.managedPath, std::nullopt, c.expected.has_value()}));
    }
    EXPECT_EQ(KestruneCLIBinaryResolver::defaultManagedBinaryURL(), test::homeDirectory() + "/.local/bin/kestrune");
}

TEST(KestruneCLIBinaryResolver, DevelopmentEnvironmentAndPathMismatch)
{
    QTemporaryDir repository;
    const QString key = KestruneCLIBinaryResolver::pathOverrideEnvironmentKey();
    EXPECT_FALSE(KestruneCLIBinaryResolver::developmentEnvironment({}, repository.path()).contains(key));
    const QString build = makeFile(repository, QStringLiteral("cli/.build/debug/kestrune"), "#!/bin/sh\n", true);
    EXPECT_EQ(KestruneCLIBinaryResolver::developmentEnvironment({}, repository.path()).value(key), build);
    EXPECT_EQ(KestruneCLIBinaryResolver::developmentEnvironment(overrideWith(QStringLiteral("/x")), repository.path()).value(key),
              "/x");

    KestruneCLIPathHealth health{QStringLiteral("/home/u/.local/bin/kestrune")};
    EXPECT_FALSE(health.isPathMismatch());
    health.pathResolvedBinaryURL = QStringLiteral("/home/u/./.local/x/../bin/kestrune");
    EXPECT_FALSE(health.isPathMismatch());
    health.pathResolvedBinaryURL = QStringLiteral("/usr/local/bin/kestrune");
    EXPECT_TRUE(health.isPathMismatch());
    health.usesDevelopmentPathBinary = true;
    EXPECT_FALSE(health.isPathMismatch());
}

TEST(KestruneCLIVersionInfo, ParsesTheFirstLine)
{
    using Info = KestruneCLIVersionInfo;
    const std::vector<std::pair<QString, std::optional<Info>>> cases{
        {"1.36.0 (87) [ABCDEF]\n", Info{"1.36.0", QStringLiteral("abcdef")}},
        {"\n  \n1.36.0\n", Info{"1.36.0", std::nullopt}},
        {"1.36.0 (412)", Info{"1.36.0", std::nullopt}},
        {"1.36.0-beta.2 (412) [a1b2c3]\nmore text", Info{"1.36.0-beta.2", QStringLiteral("a1b2c3")}},
        {"kestrune 1.36.0", std::nullopt},
        {"1.36", std::nullopt},
        {"1.36.0 [xyz]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[output, expected] : cases)
        EXPECT_EQ(Info::parse(output), expected) << output.toStdString();
}

TEST(KestruneCLIInstallationStatus, CompatibilityWithTheRequiredVersion)
{
    using C = KestruneCLIVersionCompatibility;
    const QString required = QStringLiteral("1.36.0");
    auto installed = [](const QString &version) {
        return KestruneCLIInstallationStatus{{QStringLiteral("/m"), std::nullopt, true},
                                             KestruneCLIVersionInfo{version, std::nullopt}};
    };
    const std::vector<std::pair<KestruneCLIInstallationStatus, C>> cases{
        {installed("1.36.0"), C::matching(required)},
        {installed("1.35.9"), C::older("1.35.9", required)},
        {installed("1.36.1"), C::newer("1.36.1", required)},
        {installed("1.36.0-beta.2"), C::newer("1.36.0-beta.2", required)},
        {installed("1.36.0-rc1"), C::matching(required)},
        {{{QStringLiteral("/m"), std::nullopt, true}, std::nullopt}, C::unknown(required)},
        {{{QStringLiteral("/m"), std::nullopt, false}, std::nullopt}, C::missing()},
        {{{QStringLiteral("/m"), std::nullopt, true, true}, std::nullopt}, C::testBinary()},
        {{{QStringLiteral("/m"), std::nullopt, true, false, true}, std::nullopt}, C::developmentPathBinary()},
    };
    for (const auto &[status, expected] : cases)
        EXPECT_EQ(status.compatibility(required), expected) << int(expected.kind);
    EXPECT_EQ(installed("1.36.0").compatibility(QStringLiteral("1.36")), C::matching(QStringLiteral("1.36")));

    const std::vector<std::pair<C, bool>> installs{
        {C::matching(required), false}, {C::older("1", required), true}, {C::newer("2", required), false},
        {C::unknown(required), true},   {C::missing(), true},            {C::testBinary(), false},
        {C::developmentPathBinary(), false}};
    for (const auto &[compatibility, needsInstall] : installs)
        EXPECT_EQ(compatibility.requiresInstall(), needsInstall) << int(compatibility.kind);

    EXPECT_TRUE(installed("1.37.0").isRequiredVersionInstalled(required));
    EXPECT_FALSE(installed("1.35.0").isRequiredVersionInstalled(required));
}

TEST(KestruneCLIInstallationInspector, AsksTheManagedToolForItsVersion)
{
    QTemporaryDir dir;
    const QString managed = dir.filePath(QStringLiteral("managed"));
    QFile::link(test::StandInFixture::executable(), managed);
    auto executor = std::make_shared<ProcessCommandExecutor>();

    auto inspect = [&](const QString &managedPath, const QProcessEnvironment &environment) {
        KestruneCLIInstallationInspector inspector(std::make_shared<KestruneCLIBinaryResolver>(managedPath, environment),
                                                   executor);
        return QCoro::waitFor(inspector.inspectManagedInstallation());
    };
    const KestruneCLIInstallationStatus ok = inspect(managed, {});
    EXPECT_EQ(ok.installedVersionInfo, (KestruneCLIVersionInfo{QStringLiteral("1.36.0"), std::nullopt}));
    EXPECT_EQ(ok.compatibility(QStringLiteral("1.36.0")), KestruneCLIVersionCompatibility::matching(QStringLiteral("1.36.0")));

    // An override makes a tool usable, but the inspection asks the managed location, which has none.
    const KestruneCLIInstallationStatus overridden = inspect(dir.filePath(QStringLiteral("absent")),
                                                             overrideWith(test::StandInFixture::executable()));
    EXPECT_TRUE(overridden.pathHealth.managedBinaryExists);
    EXPECT_EQ(overridden.compatibility(QStringLiteral("1.36.0")).kind, KestruneCLIVersionCompatibility::Kind::unknown);

    // A tool that fails its version query, or prints its name, has no readable version.
    for (const QByteArray &script : {QByteArray("#!/bin/sh\necho 1.36.0; exit 1\n"), QByteArray("#!/bin/sh\necho kestrune 1.36.0\n")}) {
        const QString tool = makeFile(dir, QStringLiteral("tool"), script, true);
        EXPECT_EQ(inspect(tool, {}).installedVersionInfo, std::nullopt) << script.toStdString();
    }
    EXPECT_FALSE(inspect(dir.filePath(QStringLiteral("absent")), {}).pathHealth.managedBinaryExists);
}
