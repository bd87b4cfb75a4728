/*
 * Tests CommandParameters, which reads a command's arguments by name from the parameter set
 * currently selected. A small command offers two sets, and setParameters() picks one by the
 * arguments given, after which values are read in their own type or converted to another. The
 * tests also separate a value that is missing from one that is there but does not convert.
 */
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/parameters/Parameter.h"

#include <QtTest>

#include <vector>

using namespace qel::main;

namespace {

// Two sets told apart by their arguments: a text and a flag, or a number and a list.
class ReadingCommand : public Command
{
public:
    // The ids 4 and 7 are arbitrary but distinct, so setId() shows which set was chosen: two
    // arguments fit the first, three the second.
    ReadingCommand() : Command(new CommandDescriptor("Reads its parameters", "tstreading"))
    {
        ParameterSet named(4, "");
        named.addParameter(new Parameter<QString>("name"));
        named.addParameter(new Parameter<QString>("flag"));
        addParameterSet(named);
        ParameterSet counted(7, "");
        counted.addParameter(new Parameter<int>("count"));
        counted.addParameter(new Parameter<QString>("label"));
        counted.addParameter(new Parameter<std::vector<QString>>("files"));
        addParameterSet(counted);
    }
    void execute() override {}
};

} // namespace

class TestCommandParameters : public QObject
{
    Q_OBJECT

private slots:
    void withoutSelectedSetNothingReads()
    {
        ReadingCommand command;
        const CommandParameters parameters(command);
        // With no set selected the id is -1 and read() fails, while readOptional() succeeds and
        // leaves the variable as it was.
        QCOMPARE(parameters.setId(), -1);
        QString text = "kept";
        QVERIFY(!parameters.read("name", text));
        QVERIFY(!parameters.has("name"));
        QVERIFY(parameters.readOptional("name", text));
        QCOMPARE(text, QString("kept"));

        // The cast picks the constructor taking a set pointer, as a bare nullptr does not say
        // which type is meant.
        const CommandParameters none(static_cast<const ParameterSet *>(nullptr));
        QCOMPARE(none.setId(), -1);
        QVERIFY(!none.read("name", text));
    }

    void readsByNameFromTheSelectedSet()
    {
        ReadingCommand command;
        // The comma belongs to the first value; arguments passed as a list are not split at
        // commas.
        QVERIFY(command.setParameters({"jaw, upper", "true"}));
        const CommandParameters parameters(command);
        QCOMPARE(parameters.setId(), 4);
        QString name;
        QVERIFY(parameters.read("name", name));
        QCOMPARE(name, QString("jaw, upper"));
        // A text parameter read as a flag goes through the flag's converter.
        bool flag = false;
        QVERIFY(parameters.read("flag", flag));
        QVERIFY(flag);
        // Names of the other set are not there.
        int count = 3;
        QVERIFY(!parameters.read("count", count));
        QCOMPARE(count, 3);
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("labelIsNumber");
        QTest::addColumn<int>("labelNumber");

        // The label is a text parameter read as an int: "40" gives 40, while "forty" and the empty
        // text fail and leave the variable at its starting -1.
        QTest::newRow("number label") << "12" << "40" << true << 40;
        QTest::newRow("text label") << "12" << "forty" << false << -1;
        QTest::newRow("empty label") << "0" << "" << false << -1;
    }

    void conversions()
    {
        QFETCH(QString, count);
        QFETCH(QString, label);
        QFETCH(bool, labelIsNumber);
        QFETCH(int, labelNumber);

        ReadingCommand command;
        // Three arguments select set 7. The bracketed text becomes a list of two file names, split
        // at the comma.
        QVERIFY(command.setParameters({count, label, "[a.ply,b.ply]"}));
        const CommandParameters parameters(command);
        QCOMPARE(parameters.setId(), 7);

        int number = 0;
        QVERIFY(parameters.read("count", number));
        QCOMPARE(number, count.toInt());
        // The number read back as text is the converter's text form.
        QString text;
        QVERIFY(parameters.read("count", text));
        // Compared as numbers, so the test does not depend on how the converter writes the text.
        QCOMPARE(text.toInt(), count.toInt());

        int fromLabel = -1;
        QCOMPARE(parameters.read("label", fromLabel), labelIsNumber);
        QCOMPARE(fromLabel, labelNumber);
        // A value that is there and does not convert (an empty text is a value) is a failure
        // for the optional read too.
        int optional = -1;
        QCOMPARE(parameters.readOptional("label", optional), labelIsNumber);

        std::vector<QString> files;
        QVERIFY(parameters.read("files", files));
        QCOMPARE(files, (std::vector<QString>{"a.ply", "b.ply"}));
    }

    void missingValueIsOptionalButNotRead()
    {
        ReadingCommand command;
        // Selects the set by its id without giving values: find() then sees the parameter, but
        // has() and read() report that it holds nothing.
        QVERIFY(command.selectParameterSet(4));
        const CommandParameters parameters(command);
        QVERIFY(parameters.find("name"));
        QVERIFY(!parameters.has("name"));
        QString name = "before";
        QVERIFY(!parameters.read("name", name));
        QVERIFY(parameters.readOptional("name", name));
        QCOMPARE(name, QString("before"));
        QVERIFY(!parameters.find("nothing"));
    }
};

QTEST_GUILESS_MAIN(TestCommandParameters)
#include "tst_commandparameters.moc"
