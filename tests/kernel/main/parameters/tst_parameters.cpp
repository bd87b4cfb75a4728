/*
 * Checks the life of a parameter's value: how text becomes a value, who frees it, and how it is
 * shared, bound, converted to another type or stored in a set. A Parameter owns the value it is
 * given unless deletion is switched off or the value is released, and setValue makes two
 * parameters share one object. Converters passed to setCastClass stay with the caller. Tracked and
 * the counting converter in one test show the moment of freeing. TypeSolver fills one parameter
 * from another, and ParameterSet carries several through copying, XML and script arguments.
 */
#include "kernel/main/parameters/CastClass.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/parameters/TypeSolver.h"

#include <QColor>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

using namespace qel::main;

namespace {

// Counts live instances, so tests see exactly when values are freed.
struct Tracked
{
    // Constructors add one and the destructor takes one off, so a missing delete shows as a count
    // too high and an early one as too low.
    static int alive;
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    Tracked(const Tracked &other) : value(other.value) { ++alive; }
    ~Tracked() { --alive; }
    int value;
};
int Tracked::alive = 0;

} // namespace

class TestParameters : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before each test function, so a failed test that left objects behind
    // cannot upset the counts of the next.
    void init() { Tracked::alive = 0; }

    void textParameterCopiesTheText()
    {
        Parameter<QString> p("name");
        // QString has no converter; castString stores the text itself, so quotes, commas and the
        // empty text pass unchanged.
        QVERIFY(!p.getCastClass());
        QVERIFY(p.castString(""));
        QVERIFY(p.hasValue());
        QCOMPARE(*p.getValue(), QString());
        QVERIFY(p.castString("a,b \"c\""));
        QCOMPARE(p.castBack(), QString("a,b \"c\""));
    }

    void refusedTextLeavesNoValue()
    {
        Parameter<double> p("x");
        QVERIFY(p.castString("2.5"));
        QCOMPARE(*p.getValue(), 2.5);
        QVERIFY(p.castString("abc"));   // the call succeeds, the value is gone
        QVERIFY(!p.hasValue());
        QCOMPARE(p.castBack(), QString());
    }

    void emptyListHasNoValue()
    {
        Parameter<std::vector<double>> p("point");
        QVERIFY(p.castString("[1.5,2,x]"));
        QCOMPARE(*p.getValue(), (std::vector<double>{1.5, 2.0}));
        // isCastable says no to the whole list although castString has just kept its two readable
        // numbers, so a caller that wants strict input must ask first.
        QVERIFY(!p.isCastable("[1.5,2,x]"));
        QVERIFY(p.castString("[]"));
        QVERIFY(!p.hasValue());
    }

    void boundVariableFollowsTheValue()
    {
        Parameter<int> p("count");
        // The parameter adopts this int and later frees it, so it has to come from new.
        int *bound = new int(5);
        // The address of the pointer is passed, not the pointer, so the parameter can update bound
        // itself: to the new value after castString, to null after recycle.
        QVERIFY(p.bindNativeValue(&bound));
        QVERIFY(p.getValue() == bound);   // the owner's storage is adopted
        QVERIFY(p.castString("7"));
        QVERIFY(bound && *bound == 7);
        QVERIFY(p.getValue() == bound);
        p.recycle();
        QVERIFY(!bound);
        QVERIFY(!p.hasValue());
        QVERIFY(p.castString("9"));
        QCOMPARE(*bound, 9);
    }

    void valuesAreFreedExactlyOnce()
    {
        {
            Parameter<Tracked> p("t");
            p.setNativeValue(new Tracked(1));
            QCOMPARE(Tracked::alive, 1);
            p.setNativeValue(new Tracked(2));   // replacing frees the old value
            QCOMPARE(Tracked::alive, 1);
        }
        QCOMPARE(Tracked::alive, 0);   // destroying the parameter frees its value

        {
            Parameter<Tracked> a("a");
            Parameter<Tracked> b("b");
            a.setNativeValue(new Tracked(3));
            b.setValue(a);   // the same object, not a copy
            QVERIFY(a.getValue() == b.getValue());
            QCOMPARE(Tracked::alive, 1);
            // This drops a's share and leaves the object to b. With a copy in b the count would
            // have been 2 before this call.
            a.recycle();
            QCOMPARE(Tracked::alive, 1);   // b still holds it
            QCOMPARE(b.getValue()->value, 3);
        }
        QCOMPARE(Tracked::alive, 0);
    }

    void deleteOnSetOffLeavesValuesToTheCaller()
    {
        Tracked *first = new Tracked(1);
        Tracked *second = new Tracked(2);
        {
            Parameter<Tracked> p("t");
            // With true the parameter frees neither a replaced value nor the last one in its
            // destructor, so both objects survive the block and are deleted below.
            p.disableDeleteOnSet(true);
            p.setNativeValue(first);
            p.setNativeValue(second);
            QCOMPARE(Tracked::alive, 2);
        }
        QCOMPARE(Tracked::alive, 2);
        delete first;
        delete second;
    }

    void releasedValueBelongsToTheCaller()
    {
        Parameter<Tracked> p("t");
        p.setNativeValue(new Tracked(4));
        // Ownership passes to the caller and the parameter is left empty; its destructor must not
        // free the object again.
        Tracked *value = p.releaseValue();
        QVERIFY(!p.hasValue());
        QCOMPARE(Tracked::alive, 1);
        delete value;
    }

    void wrongTypeIsRefused()
    {
        Parameter<int> p("n");
        double d = 1.0;
        // ignoreMessage also expects: the test fails if this critical message does not come. It
        // covers one message, hence the second call for the binding attempt.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Invalid type! \\(.* <-> .*\\)$"));
        double refused = 2.0;
        QVERIFY(!p.setNativeValue(&refused));   // refused: nothing taken over
        QVERIFY(!p.hasValue());
        QVERIFY(!p.getNativeValue<double>());
        double *bound = &d;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Invalid type!"));
        QVERIFY(!p.bindNativeValue(&bound));
        QVERIFY(bound == &d);
    }

    void converterOwnedByTheCommandMayGoFirst()
    {
        // The pattern of commands: they create a converter, hand it to a parameter and
        // delete it in their destructor, before the parameter sets go.
        auto *names = new QStringVectorCastClass();
        auto *p = new Parameter<std::vector<QString>>("names");
        p->setCastClass(names);
        QVERIFY(p->castString("[a,b]"));
        QCOMPARE(p->getValue()->size(), size_t(2));
        delete names;
        delete p;   // frees the value as its own type, never through the converter
    }

    void valuesGoThroughTheConvertersOwnFreeing_data()
    {
        QTest::addColumn<bool>("fromManager");
        QTest::newRow("converter given to the parameter") << false;
        QTest::newRow("converter made by the manager") << true;
    }

    void valuesGoThroughTheConvertersOwnFreeing()
    {
        // A module converter that hands out values from a pool of its own: deleting one
        // as a plain object would free memory the pool still owns.
        struct Pooled
        {
            int value;
        };
        class PoolCastClass : public CastClass
        {
        public:
            // With this flag set, values are freed by doSpecialDeletion below, which is what the
            // counter measures.
            PoolCastClass(int *freed) : mp_Freed(freed) { m_NeedsSpecialDeletion = true; }
            void *castString(const QString &text) override { return new Pooled{text.toInt()}; }
            bool isCastable(const QString &) override { return true; }
            QString castBack(const void *value) override
            {
                return QString::number(static_cast<const Pooled *>(value)->value);
            }
            void doSpecialDeletion(void *value) override
            {
                ++*mp_Freed;
                delete static_cast<Pooled *>(value);
            }
            // setCastClass compares types, as converterOfAnotherTypeIsRefused shows, so this must
            // name the type the parameter holds.
            const std::type_info &valueType() const override { return typeid(Pooled); }

        private:
            int *mp_Freed;
        };
        QFETCH(bool, fromManager);
        // Static, so the captureless lambda can use it and converters made by the manager do not
        // point at a dead local. Both data rows share it, hence the reset.
        static int freed;
        freed = 0;
        // Declared before the parameters, so it is destroyed after them and can still free their
        // last value.
        PoolCastClass given(&freed);
        // The registration stays in the manager after this row. The row with the given converter
        // runs first, while the manager does not yet know Pooled.
        if (fromManager)
            CastClassManager::getInstance()->registerCastClass(typeid(Pooled), [] { return new PoolCastClass(&freed); });
        {
            Parameter<Pooled> a("a");
            if (!fromManager)
                QVERIFY(a.setCastClass(&given));
            QVERIFY(a.getCastClass());
            QVERIFY(a.castString("1"));
            QVERIFY(a.castString("2")); // replacing frees the first value
            QCOMPARE(freed, 1);
            a.recycle();
            QCOMPARE(freed, 2);
            QVERIFY(a.castString("3"));
            auto *b = new Parameter<Pooled>("b");
            b->setValue(a); // shared: freed once, by whichever lets go last
            a.recycle();
            QCOMPARE(freed, 2);
            delete b;   // a manager's converter stays alive for the value b still held
            QCOMPARE(freed, 3);
            // a works on with its converter after b is gone; this fourth value is freed at the end
            // of the block.
            QVERIFY(a.castString("4"));
        }
        QCOMPARE(freed, 4); // destroying the parameter frees through the converter too
    }

    void converterOfAnotherTypeIsRefused()
    {
        // QStringVectorCastClass makes std::vector<QString>, a different type from QStringList
        // although both read the same text. Accepting it would hand the list parameter a pointer
        // of the wrong type.
        QStringVectorCastClass names;
        Parameter<QStringList> list("names");
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Invalid type!"));
        QVERIFY(!list.setCastClass(&names));
        QVERIFY(list.getCastClass() != &names);
        QVERIFY(list.castString("[a,b]"));   // still its own converter
        QCOMPARE(list.getValue()->size(), 2);
        Parameter<std::vector<QString>> vector("names");
        QVERIFY(vector.setCastClass(&names));
        QCOMPARE(vector.getCastClass(), static_cast<CastClass *>(&names));
    }

    void typeSolverConverts_data()
    {
        QTest::addColumn<QString>("sourceType");
        QTest::addColumn<QString>("sourceText");
        QTest::addColumn<QString>("targetType");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("targetText");
        QTest::newRow("text to double") << "text" << "1.25" << "double" << true << "1.25";
        QTest::newRow("text to bool") << "text" << "1" << "bool" << true << "1";
        QTest::newRow("text to uint") << "text" << "12" << "uint" << true << "12";
        QTest::newRow("text to names") << "text" << "[a,\"b,c\"]" << "names" << true << "[a,\"b,c\"]";
        QTest::newRow("text to doubles") << "text" << "[1,2,3]" << "doubles" << true << "[1,2,3]";
        QTest::newRow("bad double") << "text" << "x" << "double" << false << "";
        QTest::newRow("negative to uint") << "text" << "-3" << "uint" << false << "";
        QTest::newRow("double to text") << "double" << "0.5" << "text" << true << "0.5";
        QTest::newRow("double to int") << "double" << "2" << "int" << true << "2";
        // A number with a fraction is refused, not rounded, while 2 in the row above converts to
        // the int 2.
        QTest::newRow("fraction to int") << "double" << "2.5" << "int" << false << "";
        QTest::newRow("same type") << "double" << "3.5" << "double" << true << "3.5";
        QTest::newRow("empty text to text") << "text" << "" << "text" << true << "";
    }
    void typeSolverConverts()
    {
        QFETCH(QString, sourceType);
        QFETCH(QString, sourceText);
        QFETCH(QString, targetType);
        QFETCH(bool, ok);
        QFETCH(QString, targetText);
        auto make = [](const QString &type) -> AbstractParameter * {
            if (type == "text")
                return new Parameter<QString>("noName", "noDesc");
            if (type == "double")
                return new Parameter<double>("noName", "noDesc");
            if (type == "int")
                return new Parameter<int>("noName", "noDesc");
            if (type == "uint")
                return new Parameter<unsigned int>("noName", "noDesc");
            if (type == "bool")
                return new Parameter<bool>("noName", "noDesc");
            if (type == "names")
                return new Parameter<std::vector<QString>>("noName", "noDesc");
            // This last return serves doubles and also unlisted keys, so a misspelt key yields a
            // vector parameter instead of an error.
            return new Parameter<std::vector<double>>("noName", "noDesc");
        };
        std::unique_ptr<AbstractParameter> source(make(sourceType));
        std::unique_ptr<AbstractParameter> target(make(targetType));
        QVERIFY(source->castString(sourceText));
        QVERIFY(source->hasValue());
        QCOMPARE(TypeSolver::solve(*target, *source), ok);
        QCOMPARE(target->hasValue(), ok);
        if (ok) {
            QCOMPARE(target->castBack(), targetText);
            // Even between equal types the target gets an object of its own, unlike setValue,
            // which shares one.
            QVERIFY(target->getNativeValueInternal() != source->getNativeValueInternal());
        }
    }

    void typeSolverNeedsASourceValue()
    {
        Parameter<QString> source("s");
        Parameter<QString> target("t");
        QVERIFY(!TypeSolver::solve(target, source));
        // solve can be called with references or with pointers; the pointer form answers false for
        // a null source.
        QVERIFY(!TypeSolver::solve(&target, nullptr));
    }

    void setCopiesAreIndependent()
    {
        ParameterSet set(1, "points");
        set.addParameter(new Parameter<QString>("name"));
        set.addParameter(new Parameter<std::vector<double>>("point"));
        set.getParameter(0)->castString("M");
        set.getParameter(1)->castString("[1,2,3]");

        ParameterSet copy(set);
        QCOMPARE(copy.getParameterSetId(), 1);
        QCOMPARE(copy.size(), size_t(2));
        QVERIFY(copy.getParameter(1) != set.getParameter(1));
        QCOMPARE(copy.getParameter(1)->castBack(), QString("[1,2,3]"));
        // Emptying the original shows that the copy holds its own values: M is still there
        // afterwards.
        set.recycle();
        QCOMPARE(copy.getParameter(0)->castBack(), QString("M"));
        QVERIFY(copy.getParameter(1)->getCastClass());
    }

    void setSavesAndReadsBack()
    {
        ParameterSet set(0, "XY-axis options");
        auto *unit = new Parameter<QString>("X-axis unit", "unit of x", "");
        unit->setDefaultParameterForDefaultGUI("mm");
        set.addParameter(unit);
        set.addParameter(new Parameter<double>("Scale"));
        set.addParameter(new Parameter<QColor>("Colour"));
        // Quotes and angle brackets need escaping in an XML attribute, so this text shows that
        // writing and reading undo each other.
        set.getParameter(0)->castString("a \"quoted\" <unit>");
        set.getParameter(1)->castString("0.25");
        set.getParameter(2)->castString("#102030");

        QString xml;
        QXmlStreamWriter writer(&xml);
        QVERIFY(set.save(writer));
        QVERIFY(xml.contains("parameterset"));
        QVERIFY(xml.contains("default=\"mm\""));

        ParameterSet other(0, "XY-axis options");
        other.addParameter(new Parameter<QString>("X-axis unit"));
        other.addParameter(new Parameter<double>("Scale"));
        other.addParameter(new Parameter<QColor>("Colour"));
        QXmlStreamReader reader(xml);
        QVERIFY(other.update(reader));
        QCOMPARE(other.getParameter(0)->castBack(), QString("a \"quoted\" <unit>"));
        QCOMPARE(other.getParameter(1)->castBack(), QString("0.25"));
        QCOMPARE(other.getParameter(2)->castBack(), QString("#102030"));

        // The text wide cannot be read as a double, and update reports false for this input.
        QXmlStreamReader bad("<parameterset name=\"\" id=\"0\"><parameter name=\"Scale\" value=\"wide\"/></parameterset>");
        QVERIFY(!other.update(bad));
        QXmlStreamReader none("<other/>");
        QVERIFY(!other.update(none));
    }

    void scriptArgumentsNeverSpillOver()
    {
        // A converter whose text form holds a separator must not add arguments.
        class Spilling : public TypedCastClass<int>
        {
        public:
            int *castValue(const QString &text) override { return new int(text.toInt()); }
            // The value 3 becomes 3,3, which would read as two arguments if written bare.
            QString castValueBack(const int &value) override { return QString("%1,%1").arg(value); }
        } spilling;
        // Declared after spilling, so the set goes first and its parameter does not outlive the
        // borrowed converter.
        ParameterSet set(0, "");
        set.addParameter(new Parameter<QString>("name"));
        set.addParameter(new Parameter<std::vector<double>>("point"));
        set.addParameter(new Parameter<int>("count"));
        set.getParameter(2)->setCastClass(&spilling);
        set.getParameter(0)->castString("a,b)");
        set.getParameter(1)->castString("[1,2.5]");
        set.getParameter(2)->castString("3");
        // One entry per parameter, in order. The text a,b) and the spilled 3,3 are quoted because
        // their commas would split them, while the list stays bare since its comma sits inside
        // brackets.
        QCOMPARE(set.toScriptArguments(), (QStringList{"\"a,b)\"", "[1,2.5]", "\"3,3\""}));
        set.getParameter(2)->setCastClass(nullptr);
    }

    void withoutPanelBuilderThereIsNoPanel()
    {
        ParameterSet set(0, "s");
        QVERIFY(!set.getParameterSetPanel());
        // With no panel there is nothing to confirm, and the answer is true rather than a failure.
        QVERIFY(set.parametersConfirmed());
    }

    void dumpNamesTheParameter()
    {
        Parameter<int> p("count");
        QVERIFY(p.dump().contains("(count): value: "));
    }
};

QTEST_GUILESS_MAIN(TestParameters)
#include "tst_parameters.moc"
