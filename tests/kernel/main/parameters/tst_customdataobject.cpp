/*
 * Checks how CustomDataObject groups parameters into named sets, hides them and behaves when
 * copied. addParameter takes over the parameter it is given and creates the set on first use.
 * getParameter then looks up by parameter name and set name, and a hidden parameter moves out of
 * that lookup into getHiddenParameter.
 */
#include "kernel/main/parameters/CustomDataObject.h"
#include "kernel/main/parameters/Parameter.h"

#include <QtTest>

using qel::main::Parameter;
using qel::util::CustomDataObject;

class TestCustomDataObject : public QObject
{
    Q_OBJECT
private slots:
    void setsKeepTheOrderTheyWereNamedIn()
    {
        CustomDataObject data;
        QVERIFY(data.addParameter(QStringLiteral("B"), new Parameter<float>(QStringLiteral("x"))));
        QVERIFY(data.addParameter(QStringLiteral("A"), new Parameter<int>(QStringLiteral("x"))));
        QVERIFY(data.addParameter(QStringLiteral("B"), new Parameter<QString>(QStringLiteral("y"))));
        // B comes first because it was named first; the later addition of y to B does not move it.
        QCOMPARE(data.getParameterSetNames(), QStringList({"B", "A"}));
        QCOMPARE(data.getParameter(QStringLiteral("x"), QStringLiteral("A"))->getTypeInfo(), typeid(int));
        QCOMPARE(data.getParameter(QStringLiteral("x"), QStringLiteral("B"))->getTypeInfo(), typeid(float));
        QVERIFY(!data.getParameter(QStringLiteral("y"), QStringLiteral("A")));
        QVERIFY(!data.getParameter(QStringLiteral("x"), QStringLiteral("C")));
        // A second parameter of the same name in a set is refused (and freed).
        QVERIFY(!data.addParameter(QStringLiteral("B"), new Parameter<float>(QStringLiteral("x"))));
        QVERIFY(!data.addParameter(QStringLiteral("B"), nullptr));
        QCOMPARE(data.getParameterSet(QStringLiteral("B"))->size(), size_t(2));
    }

    void hiddenParametersStayBoundAndFindable()
    {
        CustomDataObject data;
        // Binding hands this storage to the parameter, so it must come from new. The parameter
        // gets the address of the pointer, which lets it repoint bound when the value is replaced.
        float *bound = new float(2.5f);
        auto *parameter = new Parameter<float>(QStringLiteral("x"));
        QVERIFY(parameter->bindNativeValue(&bound));
        data.addParameter(QStringLiteral("Geometry"), parameter);
        QVERIFY(data.hideParameter(QStringLiteral("x"), QStringLiteral("Geometry")));
        // A second hide finds nothing in the set any more and reports false.
        QVERIFY(!data.hideParameter(QStringLiteral("x"), QStringLiteral("Geometry")));
        QVERIFY(!data.getParameter(QStringLiteral("x"), QStringLiteral("Geometry")));
        QCOMPARE(data.getHiddenParameter(QStringLiteral("x")), parameter);
        QVERIFY(parameter->castString(QStringLiteral("4")));
        QCOMPARE(*bound, 4.0f);
        QVERIFY(!data.getHiddenParameter(QStringLiteral("y")));
    }

    void aCopyStartsEmpty()
    {
        CustomDataObject data;
        data.addParameter(QStringLiteral("A"), new Parameter<int>(QStringLiteral("n")));
        const CustomDataObject copy(data);
        QVERIFY(copy.getParameterSets().empty());
        CustomDataObject assigned;
        assigned.addParameter(QStringLiteral("Z"), new Parameter<int>(QStringLiteral("n")));
        // Assignment neither brings in A nor drops Z: the target keeps the parameters it had.
        assigned = data;
        QCOMPARE(assigned.getParameterSetNames(), QStringList({"Z"}));
    }
};

QTEST_MAIN(TestCustomDataObject)
#include "tst_customdataobject.moc"
