/*
 * Handles what comes before the program proper: the help and version options, leftover arguments
 * and the data folder. Requested text goes to stdout and complaints to stderr, and the return
 * values tell the caller whether to go on.
 */
#include "app/StartupHelper.h"

#include "ui/AppGlobals.h"
#include "storage/AppPaths.h"
#include "ui/DialogHelper.h"

#include <cstdio>
#include <cstring>

namespace {

// Converts to the locale's encoding for the terminal and flushes at once, so the text is out
// before a dialog opens or the process ends.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString UsageText()
{
    return QStringLiteral("用法：tabiro [选项]\n"
                          "\n") +
           ProductName + QLatin1Char(' ') + VersionText +
           QStringLiteral("：旅行社前台的旅游收据管理程序。\n"
                          "\n"
                          "选项：\n"
                          "  -h, --help     显示本帮助后退出\n"
                          "  --version      显示版本后退出\n"
                          "  另外接受 Qt 的标准选项，例如 -platform、-style。\n"
                          "\n"
                          "数据目录（Data 文件夹：Data.dll、Config.ini、Template、Grid）：\n"
                          "  设置了环境变量 TABIRO_HOME 时，在该目录下；\n"
                          "  否则便携版在程序所在的目录下；\n"
                          "  安装版在 $XDG_DATA_HOME/Tabiro 下（默认 ~/.local/share/Tabiro），\n"
                          "  首次启动时用随程序安装的数据库和报表模板创建。\n"
                          "\n"
                          "新建数据库：tabiro-mkdb 路径/Data/Data.dll\n");
}

QString VersionLine()
{
    return ProductName + QLatin1Char(' ') + VersionText + QLatin1Char('\n');
}

// Works on the raw arguments, so it needs no application object. The first match wins: "--version
// --help" prints only the version. Other arguments are passed over here.
int AnswerInformationOptions(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print(stdout, UsageText());
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print(stdout, VersionLine());
            return 0;
        }
    }
    return kContinueStart;
}

// Refuses any entry, so the list must no longer hold the program name or the options Qt handles.
// Only the first entry is named: "-x" as an unknown option, "abc" as a surplus argument.
bool AcceptArguments(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return true;
    const QString& first = arguments.first();
    const QString what = first.startsWith(QLatin1Char('-')) ? QStringLiteral("未知的选项")
                                                            : QStringLiteral("多余的参数");
    print(stderr, QStringLiteral("tabiro：") + what + QStringLiteral("“") + first +
                      QStringLiteral("”\n请运行 tabiro --help 查看用法。\n"));
    return false;
}

bool PrepareDataFolder()
{
    QString error;
    if (PrepareDataHome(&error))
        return true;
    // The message separates lines with carriage returns, which on a terminal would make each line
    // overwrite the one before.
    QString plain = error;
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    print(stderr, QStringLiteral("tabiro：") + plain + QLatin1Char('\n'));
    ShowErrorMessage(error);
    return false;
}
