// The preview window: an item's texture or mesh as the plug-in decodes it into memory, or the
// item list of the datafile an archive entry holds, with previews of its items from there.
// Decoding runs on threads of its own; the window shows the outcome when it comes.
#pragma once

#include <QImage>
#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dll_handler.h"
#include "platform/file.h"
#include "plugin_datafile.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QListWidget;
class QOpenGLShaderProgram;
class QScrollArea;
class QStackedWidget;

namespace vorlen {

// A texture at its size times a zoom, or fitted into the view, over a checkerboard where its
// alpha lets it through (or opaque with the alpha switched off).
class TextureView : public QWidget {
    Q_OBJECT

public:
    explicit TextureView(QWidget *parent = nullptr);
    // The texture of `source`, kept while it is shown.
    void SetPicture(PluginDatafile::Preview source);
    void SetZoom(double zoom);
    void SetFitted(bool fitted);
    void SetAlpha(bool on);
    double Zoom() const { return zoom_; }
    bool Fitted() const { return fitted_; }
    QSize ImageSize() const { return blended_.size(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Relayout();

    QImage blended_, opaque_;
    PluginDatafile::Preview source_;
    double zoom_ = 1.0;
    bool fitted_ = true;
    bool alpha_ = true;
};

// A mesh drawn with its diffuse textures: the mouse turns it, the wheel zooms, and a switch draws
// its edges alone.
class MeshView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    // The colour behind the mesh.
    static constexpr QRgb kBackground = 0xFF303840;

    explicit MeshView(QWidget *parent = nullptr);
    ~MeshView() override;
    // The mesh of `preview`, kept while it is shown, drawn with the preview's own images.
    void SetMesh(PluginDatafile::Preview preview);
    void SetWireframe(bool on);
    bool Wireframe() const { return wireframe_; }
    // Turns and zooms as the mouse would.
    void Turn(float yawDegrees, float pitchDegrees);
    void ZoomBy(float factor);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void UploadTextures();
    void FreeTextures();

    PluginDatafile::Preview mesh_;
    std::vector<uint32_t> edges_;   // two vertex indices per edge, part by part
    std::vector<size_t> partEdges_; // the first edge of each part, and the end
    std::vector<unsigned> textures_;
    bool texturesStale_ = false;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    QVector3D centre_;
    float radius_ = 1.0f;
    float yaw_ = 30.0f, pitch_ = 20.0f, zoom_ = 1.0f;
    bool wireframe_ = false;
    QPoint lastMouse_;
};

class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    explicit PreviewWindow(QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Item `index` of the datafile `path`, opened through `plugin`'s handles; refused unless the
    // file at `path` is still `listed`, the one whose list the index is a row of.
    void ShowDatafileItem(const DLL_record &plugin, const std::string &path, const platform::FileInfo &listed,
                          int32_t index, const QString &name);
    // The datafile that entry `entry` of the archive `path` holds: its items, each previewed
    // from memory when it becomes the current one. Refused as ShowDatafileItem is.
    void ShowArchiveEntry(const DLL_record &plugin, const std::string &path, const platform::FileInfo &listed,
                          int32_t entry, const QString &name);
    // True while a decoding runs for what the window is to show.
    bool Busy() const { return pending_ != 0; }

    QStackedWidget *Pages;
    QLabel *Message; // a failure, or what is being done
    TextureView *Texture;
    QScrollArea *TextureArea;
    MeshView *Mesh; // null where the platform has no OpenGL
    QWidget *MeshPage = nullptr;
    QListWidget *Items; // the entry's datafile items; hidden for a datafile's own item
    QLabel *Info;       // sizes and counts
    // What the picture lacks: the plug-in's "- " and "! " lines of the preview, and the materials
    // drawn without a texture; hidden when there is nothing to say.
    QLabel *Notes;
    QCheckBox *Fit, *Alpha, *Wireframe;
    QComboBox *Zoom, *MipLevel;

signals:
    // The outcome of the latest request is on screen: a picture, a list or a message.
    void Presented();

protected:
    // Closing lets go of everything decoded: the entry's datafile, the picture, the mesh.
    void closeEvent(QCloseEvent *event) override;

private:
    struct Outcome;
    struct EntryDatafile;
    struct Gate;
    using Job = std::function<std::shared_ptr<Outcome>()>;
    // Runs `job` on a thread of its own and shows its outcome, unless a later request came;
    // `what` in place of the page meanwhile, or on the line below it for a level of the texture
    // shown (`inPlace`), whose bar stays. Jobs decode one at a time, a job that decodes an
    // archive entry (`decodesEntry`) only once no other entry is held; a job a later request
    // overtook while it waited never runs, and its outcome, when it ran, is dropped as it ends.
    void Start(Job job, const QString &what, bool inPlace = false, bool decodesEntry = false);
    // The later requests overtake every earlier one.
    void Supersede();
    // Lets go of the shown outcome and of what the next decoding may reuse.
    void Release();
    // A new preview of `plugin`'s: the window titled for `name`, the item list emptied and shown
    // for an archive entry's datafile only.
    void BeginPreview(const DLL_record &plugin, const QString &name, bool withItems);
    void ShowLevel(int level);
    void Present(const std::shared_ptr<Outcome> &outcome);
    void ShowMessage(const QString &text);
    void ShowNotes(const QStringList &notes);
    void PreviewEntryItem(int row);
    void ReapThreads(bool all);

    DLL_record plugin_;
    std::shared_ptr<EntryDatafile> entry_;
    // The decoding of a level of the item shown or being decoded, and its name; none for a list.
    std::function<Job(int32_t level)> levelJob_;
    QString itemName_;
    int levelsListed_ = 0; // the "Mip level" list's length: the texture's mip count, within its size
    std::shared_ptr<Gate> gate_;
    uint64_t generation_ = 0;
    int pending_ = 0;
    std::mutex threadsLock_;
    std::vector<std::pair<std::thread, std::shared_ptr<bool>>> threads_; // with a flag set when done
};

} // namespace vorlen
