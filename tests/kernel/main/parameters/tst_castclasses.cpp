/*
 * Checks the text converters that CastClassManager hands out by type, and the vector converters
 * when built directly. Data rows name a type by a short key, make() turns the key into a
 * converter, and the tests pass text through isCastable, castString and castBack. isCastable is
 * the strict question and castString the lenient one: a list with one bad item is refused by the
 * first but still yields a value from the second. castString returns an untyped pointer owned by
 * the caller, so the tests hand it back to the converter.
 */
#include "kernel/main/parameters/CastClass.h"
#include "kernel/main/parameters/CastClassManager.h"

#include <QColor>
#include <QtTest>

#include <memory>
#include <typeindex>

using namespace qel::main;

class TestCastClasses : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<CastClass> make(const QString &type)
    {
        // The std::type_info objects live for the whole program, so their addresses can stay in a
        // static map. A new key in the type column needs an entry here.
        static const std::map<QString, const std::type_info *> types = {
            {"double", &typeid(double)},
            {"float", &typeid(float)},
            {"int", &typeid(int)},
            {"uint", &typeid(unsigned int)},
            {"bool", &typeid(bool)},
            {"color", &typeid(QColor)},
            {"names", &typeid(std::vector<QString>)},
            {"stringlist", &typeid(QStringList)},
            {"doubles", &typeid(std::vector<double>)},
            {"ints", &typeid(std::vector<int>)},
            {"uints", &typeid(std::vector<unsigned int>)},
            {"floats", &typeid(std::vector<float>)},
        };
        // at() throws std::out_of_range for a key missing from the map, so a misspelt row is not
        // mistaken for a type without a converter. The caller owns the result.
        return std::unique_ptr<CastClass>(CastClassManager::getInstance()->createCastClassForType(*types.at(type)));
    }

    // The value is a void pointer here, and deleting it needs its real type, which the converter
    // knows.
    static void freeValue(CastClass *cast, void *value) { cast->doSpecialDeletion(value); }

private slots:
    // A text the converter accepts reads to a value whose text form is the canonical one,
    // and that form reads back to the same text again.
    void roundTrips_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("double") << "double" << "1.5" << "1.5";
        QTest::newRow("double blanks") << "double" << " -2.25 " << "-2.25";
        // The exponent is written back with at least two digits, so 1e-7 becomes 1e-07.
        QTest::newRow("double exponent") << "double" << "1e-7" << "1e-07";
        QTest::newRow("double tenth exact") << "double" << "0.1" << "0.1";
        QTest::newRow("double precision kept") << "double" << "0.123456789012345" << "0.123456789012345";
        QTest::newRow("float") << "float" << "0.1" << "0.1";
        // The largest floats write a text that lies a little beyond FLT_MAX as a double.
        QTest::newRow("float max") << "float" << "3.4028234663852886e+38" << "3.4028235e+38";
        QTest::newRow("float lowest") << "float" << "-3.4028235e+38" << "-3.4028235e+38";
        // The smallest positive float is about 1.4e-45, a subnormal, so 1e-45 rounds to it and is
        // accepted rather than turned into zero.
        QTest::newRow("float smallest") << "float" << "1e-45" << "1e-45";
        QTest::newRow("int") << "int" << "-42" << "-42";
        QTest::newRow("int plus") << "int" << "+7" << "7";
        QTest::newRow("uint max") << "uint" << "4294967295" << "4294967295";
        QTest::newRow("bool one") << "bool" << "1" << "1";
        QTest::newRow("bool true") << "bool" << "TRUE" << "1";
        QTest::newRow("bool false") << "bool" << "false" << "0";
        QTest::newRow("color hex") << "color" << "#ff8000" << "#ff8000";
        QTest::newRow("color name") << "color" << "red" << "#ff0000";
        QTest::newRow("color list") << "color" << "[0,128,255]" << "#0080ff";
        // The fourth list item is alpha, but the text form puts it first: 64 is 40 in hex, giving
        // #400080ff. An opaque colour, as in the row before, omits it.
        QTest::newRow("color alpha") << "color" << "[0,128,255,64]" << "#400080ff";
        QTest::newRow("names") << "names" << "[a, b,c]" << "[a,b,c]";
        // Quotes come back just where an item needs them: x,y holds the separator and ] the
        // closing bracket, while z stays bare.
        QTest::newRow("names quoted") << "names" << "[\"x,y\",\"]\",z]" << "[\"x,y\",\"]\",z]";
        QTest::newRow("names empty") << "names" << "[]" << "[]";
        QTest::newRow("stringlist") << "stringlist" << "[a,\"b \"]" << "[a,\"b \"]";
        QTest::newRow("doubles") << "doubles" << "[1, 2.5,-3]" << "[1,2.5,-3]";
        QTest::newRow("ints") << "ints" << "[1,-2]" << "[1,-2]";
        QTest::newRow("uints") << "uints" << "[0,7]" << "[0,7]";
        QTest::newRow("floats at the extremes") << "floats" << "[3.4028235e+38,-3.4028235e+38,1]"
                                                << "[3.4028235e+38,-3.4028235e+38,1]";
    }
    void roundTrips()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        std::unique_ptr<CastClass> cast = make(type);
        QVERIFY(cast);
        QVERIFY(cast->isCastable(text));
        void *value = cast->castString(text);
        QVERIFY(value);
        QCOMPARE(cast->castBack(value), canonical);
        void *again = cast->castString(canonical);
        QVERIFY(again);
        QCOMPARE(cast->castBack(again), canonical);
        freeValue(cast.get(), value);
        freeValue(cast.get(), again);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("double empty") << "double" << "";
        QTest::newRow("double word") << "double" << "abc";
        QTest::newRow("double comma decimal") << "double" << "1,5";
        QTest::newRow("double infinite") << "double" << "inf";
        QTest::newRow("double nan") << "double" << "nan";
        QTest::newRow("double trailing text") << "double" << "1.5mm";
        QTest::newRow("float too large") << "float" << "1e300";
        // FLT_MAX is about 3.4028235e38; this text lies more than half a step above it, so the
        // nearest float would be infinity. The float max row above stays within that half step.
        QTest::newRow("float rounds to infinity") << "float" << "3.402824e+38";
        QTest::newRow("int fraction") << "int" << "1.5";
        QTest::newRow("int overflow") << "int" << "2147483648";
        QTest::newRow("uint negative") << "uint" << "-1";
        QTest::newRow("uint overflow") << "uint" << "4294967296";
        QTest::newRow("bool two") << "bool" << "2";
        QTest::newRow("bool yes") << "bool" << "yes";
        QTest::newRow("color unknown") << "color" << "notacolour";
        QTest::newRow("color component") << "color" << "[0,256,0]";
        QTest::newRow("color count") << "color" << "[0,0]";
        QTest::newRow("names unbracketed") << "names" << "a,b";
        QTest::newRow("names stray quote") << "names" << "[a\"b]";
        QTest::newRow("names broken quote") << "names" << "[\"a]";
        QTest::newRow("doubles unbracketed") << "doubles" << "1,2";
        QTest::newRow("doubles bad item") << "doubles" << "[1.5,2,x]";
        // An empty numeric list is refused, unlike the empty names list, which reads to a value
        // written back as [].
        QTest::newRow("doubles empty") << "doubles" << "[]";
        QTest::newRow("ints fraction") << "ints" << "[1,2.5]";
        QTest::newRow("uints negative") << "uints" << "[1,-2]";
    }
    void refusals()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        std::unique_ptr<CastClass> cast = make(type);
        QVERIFY(!cast->isCastable(text));
    }

    // Items that cannot be read are dropped, so [1.5,2,x] gives 1.5 and 2. With no item read, or
    // without brackets, the result is null instead of an empty vector.
    void vectorKeepsTheItemsItCanRead()
    {
        VectorCastClass<double> cast;
        auto *values = static_cast<std::vector<double> *>(cast.castString("[1.5,2,x]"));
        QVERIFY(values);
        QCOMPARE(*values, (std::vector<double>{1.5, 2.0}));
        cast.doSpecialDeletion(values);
        QVERIFY(!cast.castString("[]"));
        QVERIFY(!cast.castString("1,2"));
        QCOMPARE(cast.castBack(std::make_unique<std::vector<double>>().get()), QString("[]"));
    }

    void vectorUsesAGivenElementConverter()
    {
        auto element = std::make_unique<IntegerCastClass>();
        {
            // The inner scope destroys the vector converter before the element converter is used
            // again below.
            VectorCastClass<int> cast(element.get());
            QCOMPARE(cast.getElementCastClass(), static_cast<CastClass *>(element.get()));
            QVERIFY(cast.isCastable("[1,2]"));
        }
        // The vector converter did not own it: still usable.
        QVERIFY(element->isCastable("3"));
    }

    // The manager has no converter for QString, as unknownTypesHaveNoConverter shows, and none is
    // given here. The vector converter must then answer false and null instead of calling through
    // a null element converter.
    void vectorWithoutElementConverterLogsAndRefuses()
    {
        VectorCastClass<QString> cast;
        QVERIFY(!cast.getElementCastClass());
        QVERIFY(!cast.isCastable("[a]"));
        QVERIFY(!cast.castString("[a]"));
    }

    void listConvertersRefuseQuotedText()
    {
        QVERIFY(!QStringVectorCastClass().acceptsQuotedText());
        QVERIFY(!VectorCastClass<double>().acceptsQuotedText());
        QVERIFY(DoubleCastClass().acceptsQuotedText());
    }

    void unknownTypesHaveNoConverter()
    {
        QVERIFY(!CastClassManager::getInstance()->createCastClassForType(typeid(QString)));
        QVERIFY(!CastClassManager::getInstance()->createCastClassForType(typeid(QObject)));
    }
};

QTEST_GUILESS_MAIN(TestCastClasses)
#include "tst_castclasses.moc"
