// A shared library that is no module: it lacks getFactory and recycleFactory.
extern "C" int qelTestNoExportsAnswer()
{
    return 42;
}
