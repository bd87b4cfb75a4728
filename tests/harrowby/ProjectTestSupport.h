#pragma once

// A scene of every element kind a project stores, and helpers that save and load it the
// way the commands do.

#include "harrowby/commands/Load.h"
#include "harrowby/commands/Save.h"
#include "harrowby/io/ProjectFile.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/Exception.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QMap>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace projecttest {

using qel::scene::CMeshO;
using qel::scene::Point3d;
using qel::scene::Scene;
using qel::scene::SceneElement;
using Matrix = SceneElement::Matrix;

/// A bumpy n x n grid of 2 (n-1)^2 triangles.
inline CMeshO grid(int n, double bump = 0.1)
{
    CMeshO m;
    m.addVertices(std::size_t(n) * std::size_t(n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.vert[std::size_t(y * n + x)].P() = Point3d(x, y, bump * ((x * 7 + y * 3) % 5));
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const auto v = std::size_t(y * n + x);
            m.addFace(v, v + 1, v + std::size_t(n));
            m.addFace(v + 1, v + std::size_t(n) + 1, v + std::size_t(n));
        }
    return m;
}

inline qel::scene::SceneVCGModel *model(CMeshO mesh, const QString &name)
{
    auto *meshModel = new qel::scene::MeshModel;
    meshModel->m_LoadedMesh = std::move(mesh);
    meshModel->m_LoadedMesh.bbox.SetNull();
    for (const auto &v : meshModel->m_LoadedMesh.vert)
        meshModel->m_LoadedMesh.bbox.Add(v.cP());
    meshModel->m_Loading = false;
    return new qel::scene::SceneVCGModel(meshModel, name);
}

/// A matrix with values that only survive a save bit-exactly when written in full.
inline Matrix awkwardMatrix(double seed)
{
    Matrix m = Matrix::translation(seed / 3.0, -seed / 7.0, seed * 1e-17 + 0.1);
    m(0, 0) = std::cos(seed);
    m(0, 1) = -std::sin(seed);
    m(1, 0) = std::sin(seed);
    m(1, 1) = std::cos(seed);
    return m;
}

inline bool bitEqual(const Matrix &a, const Matrix &b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::memcmp(&a(r, c), &b(r, c), sizeof(double)) != 0)
                return false;
    return true;
}

/// Empties the global scene as "clearscene" does.
inline void emptyScene()
{
    qel::commands::project::Load::clearScene();
}

/// Fills the global scene: two models (the second a child of the first), lines over two
/// picked points, a clipping plane, a light, a face selection and a selected point.
inline void fillScene(int gridSize = 6)
{
    emptyScene();
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    auto *lower = model(grid(gridSize), QStringLiteral("lower jaw"));
    auto *upper = model(grid(gridSize, 0.3), QStringLiteral("upper, \"jaw\""));
    scene->addElement(lower);
    lower->addChild(upper, true);
    scene->addElement(upper);
    lower->setTransformMatrix(awkwardMatrix(0.3));
    upper->setTransformMatrix(awkwardMatrix(1.7));
    lower->addFaceSelection(std::vector<unsigned int>{0, 3, 5});

    auto *plane = new qel::scene::ClippingPlane();
    scene->addElement(plane);
    plane->setTransformMatrix(awkwardMatrix(2.9));
    auto *light = new qel::scene::LightSource();
    scene->addElement(light);

    scene->addSelectedPoint(qel::math::Vector<double, 3>(1.0, 2.0, 0.2), lower);
    scene->addSelectedPoint(qel::math::Vector<double, 3>(2.0, 1.0, 0.4), upper);
    auto *lines = new qel::scene::LinesSceneElement();
    lines->setPoints(scene->getSelectedPoints());
    scene->addElement(lines);
    scene->setChanged(true);
}

/// Runs a command as a script line would and tells whether it ended without failure.
inline bool run(qel::main::Command &command, const QStringList &arguments, QString *error = nullptr)
{
    std::vector<QString> texts(arguments.begin(), arguments.end());
    if (!command.setParameters(texts))
        return false;
    try {
        command.execute();
    } catch (const qel::Exception &e) {
        if (error)
            *error = e.getMessage();
        return false;
    }
    return true;
}

inline QStringList elementSummary()
{
    QStringList summary;
    for (const auto &element : qel::scene::GlobalScene::get()->getElementList()) {
        const SceneElement::Handle parent = element->getParentSceneElement();
        summary << QStringLiteral("%1:%2<%3").arg(element->getTypeName(), element->getName(),
                                                  parent ? parent->getName() : QString());
    }
    summary.sort();
    return summary;
}

/// A project's entries in archive order, for tests that take a project apart.
struct ProjectEntries
{
    QStringList order;
    QMap<QString, QByteArray> data;
};

inline bool readEntries(const QString &fileName, ProjectEntries &entries)
{
    qel::project::ProjectFileReader reader;
    if (!reader.open(fileName))
        return false;
    entries.order = reader.archive()->fileNames();
    for (const QString &name : entries.order)
        entries.data[name] = reader.archive()->getFileData(name);
    return true;
}

inline bool writeEntries(const QString &fileName, const ProjectEntries &entries, int level = 6, int threads = 1)
{
    qel::project::ProjectFileWriter writer;
    if (!writer.open(fileName, level, threads))
        return false;
    for (const QString &name : entries.order)
        if (!writer.archive()->addData(entries.data.value(name), name))
            return false;
    return writer.commit();
}

/// The entries without those below folder ("collision/").
inline ProjectEntries withoutFolder(ProjectEntries entries, const QString &folder)
{
    for (const QString &name : entries.order)
        if (name.startsWith(folder))
            entries.data.remove(name);
    entries.order.erase(std::remove_if(entries.order.begin(), entries.order.end(),
                                       [&folder](const QString &name) { return name.startsWith(folder); }),
                        entries.order.end());
    return entries;
}

/// The MD5 of a file's bytes; empty when it cannot be read.
inline QByteArray md5Of(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result();
}

/// size bytes of zeros, read as a stream: the bulk of a decompression bomb.
class Zeros : public QIODevice
{
public:
    explicit Zeros(qint64 size) : m_Left(size) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_Left);
        std::memset(data, 0, size_t(n));
        m_Left -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_Left;
};

/// A decompression bomb: the entries, with zeroEntries of zeroSize zeros each streamed in
/// before the last one (the project settings), compressed as far as gzip goes on every core.
inline bool writeBomb(const QString &fileName, const ProjectEntries &entries, const QStringList &zeroEntries,
                      qint64 zeroSize)
{
    qel::project::ProjectFileWriter writer;
    if (!writer.open(fileName, 9, 0))
        return false;
    for (int i = 0; i < entries.order.size(); ++i) {
        if (i + 1 == entries.order.size())
            for (const QString &name : zeroEntries) {
                Zeros zeros(zeroSize);
                if (!writer.archive()->addStream(&zeros, zeroSize, name))
                    return false;
            }
        if (!writer.archive()->addData(entries.data.value(entries.order[i]), entries.order[i]))
            return false;
    }
    return writer.commit();
}

} // namespace projecttest
