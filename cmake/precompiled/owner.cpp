// The program that owns a precompiled set shared by tests, fuzz targets or benchmarks: it
// is compiled with their options so that they can all take its precompiled headers.
int main()
{
    return 0;
}
