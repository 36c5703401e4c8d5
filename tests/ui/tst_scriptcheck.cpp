// The language check the screenshot test applies to every text in view: it
// must catch a text of the other script and let names, numbers and units be.
#include "scriptcheck.h"
#include "testprofile.h"

#include <QtTest>

class ScriptCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void judgesOneText_data();
    void judgesOneText();
    void namesAreTakenOutFirst();
};

void ScriptCheckTest::judgesOneText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("foreign");

    QTest::newRow("English sentence") << "en" << "Download failed: the checksum does not match." << false;
    QTest::newRow("Chinese in English") << "en" << "Failed: 已取消" << true;
    QTest::newRow("full-width colon in English") << "en" << "Size\u003A 1.0 MB\uFF1A" << true;
    QTest::newRow("kana in English") << "en" << "\u30C6\u30B9\u30C8" << true;

    QTest::newRow("Chinese sentence") << "zh_CN" << "磁盘空间不足：需要 1.5 GB，可用 300 MB" << false;
    QTest::newRow("English word in Chinese") << "zh_CN" << "下载中 - Reconnecting" << true;
    QTest::newRow("English only in Chinese") << "zh_CN" << "Not Installed" << true;
    QTest::newRow("units and speed") << "zh_CN" << "12.5 MiB/s，剩余 3 分 2 秒 45% 7 s" << false;
    // Each digest holds at least one digit, 3f2a9c01 and deadbeef1, and that keeps them from
    // counting as English words. The last row drops the digit, and deadbeef is then foreign.
    QTest::newRow("digests") << "zh_CN" << "文件哈希校验失败: 预期 3f2a9c01…, 实际 deadbeef1…" << false;
    QTest::newRow("file, path and address") << "zh_CN" << "正在解压 12/40：maps/coast2.map http://127.0.0.1:9/a.zip" << false;
    QTest::newRow("shortcuts") << "zh_CN" << "设置 (Ctrl+,) 全部下载 (Ctrl+3)" << false;
    QTest::newRow("schemes") << "zh_CN" << "网址以 https:// 或 http:// 开头。" << false;
    QTest::newRow("word before a full stop") << "zh_CN" << "已完成 Done." << true;
    QTest::newRow("kept names") << "zh_CN" << "Chunk 0 响应校验失败(HTTP 200 (期望 206))" << false;
    QTest::newRow("hex without a digit is a word") << "zh_CN" << "预期 deadbeef" << true;
}

void ScriptCheckTest::judgesOneText()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(bool, foreign);
    // foreignTexts() returns the texts it objects to, so with a single text a non-empty list means
    // that text is foreign.
    QCOMPARE(!ScriptCheck::foreignTexts({text}, language).isEmpty(), foreign);
}

void ScriptCheckTest::namesAreTakenOutFirst()
{
    // Without the name the first text is Chinese only and passes, while "Installed" remains in the
    // other two. Those two are equal and the expected list has one entry, so a repeated text is
    // reported once, in full and with its name.
    const QStringList texts{QStringLiteral("Harbor Lights 已安装"), QStringLiteral("Harbor Lights Installed"),
                            QStringLiteral("Harbor Lights Installed")};
    QCOMPARE(ScriptCheck::foreignTexts(texts, QStringLiteral("zh_CN"), {QStringLiteral("Harbor Lights")}),
             QStringList{QStringLiteral("Harbor Lights Installed")});
    // The same rule the other way round: a Chinese name must not make an English text foreign.
    QCOMPARE(ScriptCheck::foreignTexts({QStringLiteral("星港 Installed")}, QStringLiteral("en"), {QStringLiteral("星港")}),
             QStringList());
}

ORVANE_TEST_MAIN(ScriptCheckTest)
#include "tst_scriptcheck.moc"
