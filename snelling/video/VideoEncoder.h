#pragma once

#include "snelling/SnellingExport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

class QLibrary;

namespace qel {
namespace grab {
namespace video {

class Encoder;

/// The host of the video-encoder plug-ins: loads the libraries of plugins/video/ next to
/// the program and keeps, per upper-case file extension, the function that makes an
/// encoder for it.
///
/// A plug-in exports `bool doRegister()`, which calls registerEncoder for each of its
/// formats, and `qel::main::ThirdPartyInfos getInfos()`, which is listed with the "Grab"
/// module's information. A library whose doRegister is missing or answers false is
/// unloaded again, with whatever it registered.
///
/// Filled at module start on the application thread and only read afterwards; no lock.
class SNELLING_EXPORT VideoEncoder
{
public:
    using CreateFunction = Encoder *(*)(void *userData);
    using LoadableFiles = QMap<QString, QString>;

    static VideoEncoder *getInstance();
    /// Unloads every plug-in and deletes the singleton; the next getInstance makes a new one.
    static void destroyInstance();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    /// (Re)loads every plug-in of the program's folder plugins/video/.
    void refreshPlugins();
    /// The same for another folder (tests).
    void refreshPlugins(const QString &folder);
    /// Unloads every plug-in, forgets every encoder and empties the "Grab" module's list of
    /// plug-in records.
    void unloadPlugins();

    /// Registers the function for the extension (any case); false (logged) when the
    /// extension is registered already.
    bool registerEncoder(CreateFunction create, const QString &extension, const QString &description,
                         void *userData = nullptr);
    /// A new encoder for the file's suffix (the last one, else the complete one:
    /// "my.movie.mp4" finds MP4); null when none is registered. The caller owns it.
    Encoder *getEncoder(const QString &fileName) const;
    /// Upper-case extension to the description of its file type, in key order.
    const LoadableFiles *getLoadableFiles() const { return &m_LoadableFiles; }
    /// Paths of the plug-in libraries kept loaded.
    QStringList getLoadedLibraries() const;

private:
    VideoEncoder() = default;
    QString keyFor(const QString &fileName) const;

    QList<QLibrary *> m_Libraries;
    QMap<QString, std::pair<CreateFunction, void *>> m_Encoders;
    LoadableFiles m_LoadableFiles;
    /// Extensions registered since the current plug-in's doRegister began.
    QStringList *mp_Registering = nullptr;

    static VideoEncoder *mp_Instance;
};

} // namespace video
} // namespace grab
} // namespace qel
