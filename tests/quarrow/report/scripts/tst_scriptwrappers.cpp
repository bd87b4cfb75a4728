/*
 * Runs small report scripts against forms built from XML text and checks what they leave behind,
 * mostly as the text of one element the script fills. Plain rows go through runForOut; tests that
 * need a data record, several pages or the printed messages build the form themselves, and where a
 * record is used it is set before executeScripts, because the scripts read it while they run.
 * Record and Records stand in for a data source held in memory. The number and date helpers depend
 * on the locale, so helpers() starts this same program again for each row and picks the result out
 * of its standard output.
 */
#include "ScriptTestForms.h"
#include "tests/CapturedLog.h"

#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/form/DataRecord.h"

#include <QProcess>
#include <QtTest>

using namespace qel::diagram::report;
using scripttests::runForOut;

namespace {

/// A record of fixed fields ("name", "count") with optional detail records.
class Record : public DataRecord
{
public:
    // Without details the pointer stays null, and hasDetailRecords() then answers false. Callers
    // pass objects made with new; the VyrPointer member takes them and nothing here deletes them.
    Record(const QVariantList &values, DataRecords *details = nullptr) : m_Values(values), m_Details(details) {}
    unsigned getCount() const override { return unsigned(m_Values.size()); }
    QVariant getValue(unsigned index) const override
    {
        // An index past the end gives an invalid QVariant, which the script sees as undefined:
        // with two fields, getValue(5) takes this path. The bounds test comes before the cast to
        // int, so the cast value is always a valid position.
        return index < unsigned(m_Values.size()) ? m_Values[int(index)] : QVariant();
    }
    unsigned getFieldIndex(const QString &field) const override
    {
        // The numbers returned here must match the order in which the tests list the values: the
        // name first, the count second. Any other field name, such as 'x', gives NoField.
        return field == QLatin1String("name") ? 0 : field == QLatin1String("count") ? 1 : NoField;
    }
    bool hasDetailRecords() const override { return m_Details.valid(); }
    DataRecords *getDetailRecords() const override { return m_Details.get(); }

private:
    QVariantList m_Values;
    qel::util::VyrPointer<DataRecords> m_Details;
};

/// Walks a fixed number of records.
class Records : public DataRecords
{
public:
    // Numbers start at 1 in both fields, so Records(2) holds ("detail 1", 1) and ("detail 2", 2).
    explicit Records(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Records.emplace_back(new Record({QStringLiteral("detail %1").arg(i + 1), i + 1}));
    }
    bool hasNext() const override { return m_Next < m_Records.size(); }
    // Moves the cursor on by one with each call and gives null once the records are used up,
    // without moving further.
    DataRecord *getNext() override { return hasNext() ? m_Records[m_Next++].get() : nullptr; }

private:
    std::vector<qel::util::VyrPointer<DataRecord>> m_Records;
    // Index of the record getNext() hands out next. It only grows, so one Records object can be
    // walked once; each test makes its own.
    size_t m_Next = 0;
};

} // namespace

// QtTest runs each private slot as a test and pairs a test with its table by name (wrappers with
// wrappers_data), so the two must be renamed together.
class TestScriptWrappers : public QObject
{
    Q_OBJECT
private slots:
    void wrappers_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const QString twoPages = QStringLiteral("<page><text id=\"a\">A</text><group id=\"g\" y=\"10\" height=\"5\">"
                                                "<text id=\"inner\">I</text></group></page>");
        // Tries the first index on either side of the valid range: -1 and the page count itself.
        QTest::newRow("getPage out of range")
            << twoPages << QStringLiteral("out.setText(typeof this.getPage(-1) + ' ' + typeof this.getPage(this.getPageCount()));")
            << QStringLiteral("undefined undefined");
        // The two misses differ: an empty id gives undefined, an id that no element has gives
        // null.
        QTest::newRow("getElementById empty and unknown")
            << twoPages
            << QStringLiteral("var p = this.getPage(0); out.setText(typeof p.getElementById('') + ' ' + p.getElementById('nobody'));")
            << QStringLiteral("undefined null");
        // The group lies at y 10 with height 5, so its bottom is 15. The two nulls show that a
        // text is not found as a section, and that a page's lookup does not reach into its groups:
        // 'inner' is found through 'g' only.
        QTest::newRow("sections and bottom")
            << twoPages
            << QStringLiteral("var g = this.getPage(0).getSectionById('g');"
                              "out.setText((g.bottom() == g.y() + g.height()) + ' ' +"
                              " (g.getElementById('inner').getText().indexOf('I') >= 0) + ' ' +"
                              " this.getPage(0).getSectionById('a') + ' ' + this.getPage(0).getElementById('inner'));")
            << QStringLiteral("true true null null");
        // One argument sets the width and leaves the height at 297. The call without new gives no
        // value, which join() turns into an empty text; its separator remains, hence the space
        // before the bar.
        QTest::newRow("ScriptPage constructor")
            << QString()
            << QStringLiteral("var a = new ScriptPage(), b = new ScriptPage(148), c = new ScriptPage(100, 50);"
                              "out.setText([a.pageWidth(), a.pageHeight(), b.pageWidth(), b.pageHeight(),"
                              " c.pageWidth(), c.pageHeight(), ScriptPage()].join(' ') + '|');")
            << QStringLiteral("210 297 148 297 100 50 |");
        QTest::newRow("element constructors")
            << QString()
            << QStringLiteral("var t = new ScriptText(); var e = new ScriptElement();"
                              "out.setText([typeof t.getText, typeof e.getText, ScriptText.className,"
                              " typeof ScriptDiagram].join(' '));")
            << QStringLiteral("function undefined qel::diagram::report::ScriptText undefined");
        // The placeholder stands twice in the text, so the row fails if only the first is
        // replaced. On a mismatch the script writes the text it found, which then shows in the
        // failure message.
        QTest::newRow("replace with a number")
            << QStringLiteral("<page><text id=\"t\">Page PAGE_X of PAGE_X</text></page>")
            << QStringLiteral("var t = this.getPage(0).getElementById('t'); t.replace('PAGE_X', 3);"
                              "out.setText(t.getText().indexOf('Page 3 of 3') >= 0 ? 'replaced' : t.getText());")
            << QStringLiteral("replaced");
        // Compares with the count taken beforehand, so the row does not depend on how many pages
        // the form starts with.
        QTest::newRow("adding a wrong kind does nothing")
            << QString()
            << QStringLiteral("var n = this.getPageCount(); this.add(new ScriptText()); this.add({});"
                              "out.setText(String(this.getPageCount() - n));")
            << QStringLiteral("0");
        QTest::newRow("deleteLater and children hidden")
            << QString()
            << QStringLiteral("out.setText(typeof out.deleteLater + ' ' + typeof this.deleteLater + ' ' + typeof out.children);")
            << QStringLiteral("undefined undefined undefined");
        // The 0 is written by the last statement, so the unknown colour name must not end the
        // script, and neither call may add an element to the page.
        QTest::newRow("background colour")
            << QString()
            << QStringLiteral("var p = new ScriptPage(); p.setBackground('nonsense'); p.setBackground('#ff0000');"
                              "out.setText(String(p.getElements().length));")
            << QStringLiteral("0");
    }

    void wrappers()
    {
        QFETCH(QString, body);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(runForOut(body, code), expected);
    }

    void constructorsCalledWithoutNewAreLogged()
    {
        // Must exist before the run, whose messages it is to catch.
        testsupport::CapturedLog log;
        runForOut(QString(), QStringLiteral("ScriptPage(); ScriptText();"));
        QVERIFY(log.sink->contains(QStringLiteral("ScriptPage ctor not called as constructor!")));
        QVERIFY(log.sink->contains(QStringLiteral("ctor not called as constructor!")));
    }

    void recordsAreReadByIndexAndName()
    {
        // The two d.getNext() calls are evaluated in order, so the name comes from the first
        // detail and the 2 from the second. The last getNext() is past the end, and join() writes
        // it as empty text: hence the comma that ends the expected string.
        Form::Handle form = scripttests::formFrom(
            QStringLiteral("<page><text id=\"out\"></text></page>") +
            scripttests::script(QStringLiteral(
                "var r = this.dataRecord(); var d = r.getDetailRecords(); var parts = [];"
                "parts.push(r.getCount(), r.getValue(0), r.getValue('count'), typeof r.getValue(5), typeof r.getValue('x'));"
                "parts.push(r.hasDetailRecords(), d.hasNext(), d.getNext().getValue('name'), d.getNext().getValue(1));"
                "parts.push(d.hasNext(), d.getNext());"
                "this.getPage(0).getElementById('out').setText(parts.join(','));")));
        QVERIFY(form);
        form->setDataRecord(new Record({QStringLiteral("master"), 7}, new Records(2)));
        form->executeScripts();
        auto *out = dynamic_cast<ElementText *>(form->getPages().front()->findElement(QStringLiteral("out")).get());
        QCOMPARE(out->getDocument()->toPlainText(),
                 QStringLiteral("2,master,7,undefined,undefined,true,true,detail 1,2,false,"));
    }

    void pageCounterNumbersThePages()
    {
        const QString page = QStringLiteral("<page><group id=\"pagefooter\"><text id=\"pagecounter\">Page PAGE_X of PAGE_Y</text>"
                                            "</group></page>");
        // The replace() puts a src attribute on the otherwise empty script element; closing tags
        // do not match the searched text. This element stands first because the last script calls
        // the function that pagecounter.qjs provides.
        Form::Handle form = scripttests::formFrom(
            scripttests::script(QString(), QStringLiteral("afterLoad")).replace(QStringLiteral("<script"),
                                                                                 QStringLiteral("<script src=\"pagecounter.qjs\"")) +
            page + page + QStringLiteral("<page/>") + page +
            scripttests::script(QStringLiteral("this.updatePageCounter('pagefooter', 'pagecounter', 'PAGE_X', 'PAGE_Y');")));
        QVERIFY(form);
        form->executeScripts();
        QStringList texts;
        for (const auto &p : form->getPages()) {
            const Element::Handle footer = p->findElement(QStringLiteral("pagefooter"));
            auto *group = dynamic_cast<ElementGroup *>(footer.get());
            // The counter is nested in the footer, so it is looked up through the group and not
            // through the page. A page without a footer gives "-".
            auto *text = group ? dynamic_cast<ElementText *>(group->findElement(QStringLiteral("pagecounter")).get()) : nullptr;
            texts << (text ? text->getDocument()->toPlainText() : QStringLiteral("-"));
        }
        // The empty third page shows no number but still counts: the page after it is 4 of 4, not
        // 3 of 3.
        QCOMPARE(texts, QStringList({QStringLiteral("Page 1 of 4"), QStringLiteral("Page 2 of 4"), QStringLiteral("-"),
                                     QStringLiteral("Page 4 of 4")}));
    }

    void masterDetailsSpillsOntoNewPages()
    {
        // A 100 mm page: header 0..20, footer at 80 (limit 70); details 20 mm high from 22:
        // 22, 44 fit, the third (66 + 20 > 70) starts a new page.
        Form::Handle form = scripttests::formFrom(
            QStringLiteral("<defaults><group id=\"detail\" height=\"20\"><rect height=\"20\" width=\"10\"/></group></defaults>") +
            scripttests::script(QString()).replace(QStringLiteral("<script"), QStringLiteral("<script src=\"masterdetails.qjs\"")) +
            QStringLiteral("<page pageheight=\"100\"><group id=\"header\" height=\"20\"><rect height=\"20\" width=\"10\"/></group>"
                           "<group id=\"footer\" y=\"80\" height=\"10\"><rect y=\"80\" height=\"10\" width=\"10\"/></group></page>") +
            scripttests::script(QStringLiteral("this.generateDetails(this.getPage(0), 'header', 'detail', 'footer');")));
        QVERIFY(form);
        form->setDataRecord(new Record({QStringLiteral("master"), 1}, new Records(3)));
        QStringList printed;
        // A message handler is a plain function pointer, so the lambda can capture nothing and
        // reaches the local list through this static pointer.
        static QStringList *sink = nullptr;
        sink = &printed;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { sink->append(message); });
        form->executeScripts();
        // Must come before the method returns: the handler writes into printed, which ends with
        // it.
        qInstallMessageHandler(previous);
        QVERIFY(printed.contains(QStringLiteral("masterdetails loaded")));
        QVERIFY(printed.contains(QStringLiteral("################ addSection called ####################")));
        QCOMPARE(form->getPages().size(), size_t(2));
        // The first page holds header, footer and two details, 4 in all; the second holds header,
        // footer and the third detail, 3 in all. So both sections are repeated on the new page.
        QList<int> counts;
        for (const auto &page : form->getPages())
            counts << int(page->getElements().size());
        // header + footer + the details placed there.
        QCOMPARE(counts, QList<int>({4, 3}));
    }

    void helpers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("currency en_US") << "en_US.UTF-8" << "(1234.5).toCurrency()" << "1,234.50";
        QTest::newRow("currency de_DE") << "de_DE.UTF-8" << "(1234.5).toCurrency()" << QStringLiteral("1.234,50 \u20AC");
        QTest::newRow("format 5") << "en_US.UTF-8" << "(5).format()" << "5";
        QTest::newRow("format 0.5") << "en_US.UTF-8" << "(0.5).format()" << "0.5";
        // The lowest int still prints in full with group separators; the next row, 2147483648, is
        // one above the highest int and comes out with six significant digits and an exponent.
        QTest::newRow("format int min") << "en_US.UTF-8" << "(-2147483648).format()" << "-2,147,483,648";
        QTest::newRow("format beyond int") << "en_US.UTF-8" << "(2147483648).format()" << "2.14748e+09";
        // The comparison is made inside the script, so only the word true reaches the output
        // element and no break tags pass through it.
        QTest::newRow("nl2br") << "en_US.UTF-8" << "('a\\nb\\nc'.nl2br() == 'a<br />b<br />c') + '|' + 'plain'.nl2br()" << "true|plain";
        // JavaScript counts months from 0, so month 1 is February.
        QTest::newRow("date") << "en_US.UTF-8" << "new Date(2024, 1, 3, 4, 5, 6).format('yyyy-MM-dd hh:mm:ss')"
                              << "2024-02-03 04:05:06";
    }

    /// Each locale in its own process: QLocale reads LC_ALL once.
    void helpers()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QProcess child;
        // Starts from this process's own environment, so the child keeps paths and other settings,
        // and only the locale, the code and the platform plugin are replaced. It has to be
        // complete before start().
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), locale);
        environment.insert(QStringLiteral("LANG"), locale);
        environment.insert(QStringLiteral("QEL_HELPER_CODE"), code);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // The argument names the single test function to run. Without it the child would run the
        // whole class, helpers() included, and start children of its own.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("helperInThisProcess")});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        // The child's output also carries QtTest's own lines, so the result is cut out between two
        // markers. The 7 is the length of the opening one: in "RESULT<5>RESULT" start is 0 and end
        // is 8, so one character is taken from position 7.
        const int start = output.indexOf(QLatin1String("RESULT<"));
        QVERIFY2(start >= 0, qPrintable(output));
        const int end = output.indexOf(QLatin1String(">RESULT"), start);
        QCOMPARE(output.mid(start + 7, end - start - 7), expected);
    }

    /// Run by helpers() in a child process; does nothing on its own.
    void helperInThisProcess()
    {
        const QString code = qEnvironmentVariable("QEL_HELPER_CODE");
        // QtTest also calls this slot in an ordinary run, where the variable is not set.
        if (code.isEmpty())
            return;
        // The code is put in as an expression inside String(...), so a row must hold one
        // expression and no statements.
        const QString result = runForOut(QString(), QStringLiteral("out.setText(String(%1));").arg(code));
        // Written as UTF-8 to match the fromUtf8() in helpers(); the euro sign of the de_DE row
        // depends on it.
        fprintf(stdout, "RESULT<%s>RESULT\n", result.toUtf8().constData());
        fflush(stdout);
    }
};

// Creates the application object before the tests run; helpers() needs it to find the path of this
// program.
QTEST_MAIN(TestScriptWrappers)
#include "tst_scriptwrappers.moc"
