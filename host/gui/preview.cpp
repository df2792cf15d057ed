/*
 * Decodes a chosen datafile item through its plug-in and shows it as a texture, a mesh or a
 * message in a window of its own. A request clears the window, then Start numbers it and runs its
 * job on a new thread, which first waits at a gate and gives up if a later request has overtaken
 * it. The outcome comes back to the window's thread as a queued call, is checked against the
 * latest number, and Present hands it to the page that fits. An archive entry's datafile stays
 * decoded while the window or a job refers to it, so items picked from its list need no second
 * reading of the archive. The two views draw straight from the plug-in's memory, so they hold on
 * to the preview for as long as they show it.
 */
#include "preview.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "commands.h"
#include "display_text.h"

namespace vorlen {

namespace {

constexpr int kCheckerCell = 8;
// The rows of the Zoom box are indexes into this table, so its order is the box's order, and
// kActualSizeZoom has to move with the entry for 1.
constexpr double kZooms[] = {0.125, 0.25, 0.5, 1, 2, 4, 8};
constexpr int kActualSizeZoom = 3; // 100 %

// The order in which the constructor adds the pages to the stacked widget; changing one without
// the other shows the wrong page.
enum PageIndex { kMessagePage = 0, kTexturePage = 1, kMeshPage = 2 };

// Text from the plug-in goes through DisplayText before Qt reads it as UTF-8 for a widget.
QString Shown(const std::string &bytes) { return QString::fromStdString(DisplayText(bytes)); }

// Darkens the top left and bottom right cells of a tile two cells wide, so that the 16 x 16
// pattern repeats without a seam when it is used as a brush.
QPixmap Checkerboard() {
    QPixmap tile(2 * kCheckerCell, 2 * kCheckerCell);
    tile.fill(QColor(0xCC, 0xCC, 0xCC));
    QPainter p(&tile);
    p.fillRect(0, 0, kCheckerCell, kCheckerCell, QColor(0x99, 0x99, 0x99));
    p.fillRect(kCheckerCell, kCheckerCell, kCheckerCell, kCheckerCell, QColor(0x99, 0x99, 0x99));
    return tile;
}

// The attribute names are tied to locations 0 and 1 in initializeGL, and paintGL feeds the arrays
// by those numbers.
const char *kVertexShader = R"(
attribute highp vec3 position;
attribute highp vec2 texcoord;
uniform highp mat4 mvp;
varying highp vec2 uv;
void main() {
    uv = texcoord;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// `textured` is a float flag, set to 0 or 1 for each part. The alpha written is 1 whatever the
// texture holds, so that a transparent texel does not let what lies behind the widget show
// through.
const char *kFragmentShader = R"(
varying highp vec2 uv;
uniform sampler2D picture;
uniform lowp vec4 colour;
uniform lowp float textured;
void main() {
    lowp vec4 c = textured > 0.5 ? texture2D(picture, uv) : colour;
    gl_FragColor = vec4(c.rgb, 1.0);
}
)";

} // namespace

// ---- TextureView

TextureView::TextureView(QWidget *parent) : QWidget(parent) {
    setObjectName("PreviewTexture");
    // Qt no longer erases the widget before a paint, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TextureView::SetPicture(PluginDatafile::Preview source) {
    // The images made below wrap the plug-in's memory without copying it, so source_ has to be
    // held for as long as they may be painted. A null preview, or one of another kind, leaves both
    // images null and the view empty.
    source_ = std::move(source);
    // The plug-in's pixels as they are, twice: with their alpha, and with it ignored; painting
    // converts only the pixels it shows.
    const VorlenImage *image = source_ && source_->kind == VorlenPreviewTexture ? &source_->image : nullptr;
    if (image && image->rgba && image->width > 0 && image->height > 0) {
        // The rows are packed, 4 bytes a pixel, and the stride is given because QImage would
        // otherwise assume its own. Widening before the multiplication keeps a very wide picture
        // from overflowing an int.
        const qsizetype stride = static_cast<qsizetype>(image->width) * 4;
        blended_ = QImage(image->rgba, image->width, image->height, stride, QImage::Format_RGBA8888);
        opaque_ = QImage(image->rgba, image->width, image->height, stride, QImage::Format_RGBX8888);
    } else {
        blended_ = opaque_ = QImage();
    }
    Relayout();
}

// The factor is kept while the picture is fitted too, and takes effect when fitting is switched
// off.
void TextureView::SetZoom(double zoom) {
    zoom_ = zoom;
    Relayout();
}

void TextureView::SetFitted(bool fitted) {
    fitted_ = fitted;
    Relayout();
}

// Both images have the same size, so a repaint is enough and the layout stays.
void TextureView::SetAlpha(bool on) {
    alpha_ = on;
    update();
}

// Fitted or empty, the view has no size of its own to ask for. Otherwise it is the zoomed size, at
// least one pixel a side: 2 texels at 0.125 give 0.25, which rounds to 0 and is raised to 1.
QSize TextureView::sizeHint() const {
    if (fitted_ || blended_.isNull()) return QSize(256, 256);
    return QSize(std::max(1, static_cast<int>(std::lround(blended_.width() * zoom_))),
                 std::max(1, static_cast<int>(std::lround(blended_.height() * zoom_))));
}

void TextureView::Relayout() {
    // In a scroll area: fitted, the view takes the area's size; else the zoomed picture's.
    if (!fitted_) resize(sizeHint());
    updateGeometry();
    update();
}

void TextureView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (blended_.isNull()) return;
    QRectF target;
    if (fitted_) {
        const QSizeF room = size();
        // The smaller ratio keeps the whole picture in sight with its proportions. A 100 x 50
        // picture in 400 x 300 has the ratios 4 and 6, so it is drawn 400 x 200 with 50 pixels
        // free above and below.
        const double scale = std::min(room.width() / blended_.width(), room.height() / blended_.height());
        const QSizeF shown(blended_.width() * scale, blended_.height() * scale);
        target = QRectF(QPointF((room.width() - shown.width()) / 2, (room.height() - shown.height()) / 2), shown);
    } else {
        target = QRectF(QPointF(0, 0), QSizeF(blended_.width() * zoom_, blended_.height() * zoom_));
    }
    if (alpha_) {
        // Made at the first paint that needs it and kept: a QPixmap cannot be made before the
        // application object exists.
        static const QPixmap checker = Checkerboard();
        p.fillRect(target, QBrush(checker));
    }
    // Nearest pixels: a zoomed texel stays a square, and a large texture fits without a
    // filtered pass over all of it at each paint.
    p.drawImage(target, alpha_ ? blended_ : opaque_);
}

// ---- MeshView

MeshView::MeshView(QWidget *parent) : QOpenGLWidget(parent) {
    setObjectName("PreviewMesh");
    setMinimumSize(200, 200);
}

// The GL objects have to go while their context is current. Left to the members' own destructors,
// which run after this body, the program would be deleted without it.
MeshView::~MeshView() {
    if (!context()) return; // never drawn
    makeCurrent();
    FreeTextures();
    program_.reset();
    doneCurrent();
}

// Takes the mesh, or null to show nothing, and works out what depends on its shape: the
// wireframe's edges, the centre and size for the camera, and a fresh viewing angle. No GL call is
// made here, since the context need not be current; the textures are marked stale and paintGL
// loads them.
void MeshView::SetMesh(PluginDatafile::Preview preview) {
    mesh_ = std::move(preview);
    texturesStale_ = true;
    edges_.clear();
    // Running totals of edges, one more than there are parts: part i has the edges from
    // partEdges_[i] up to partEdges_[i + 1]. Parts of 2 and 1 triangles give 0, 6, 9.
    partEdges_.assign(1, 0);
    QVector3D low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max());
    // The box starts inside out, so that the first vertex sets both corners.
    QVector3D high = -low;
    if (mesh_) {
        for (int32_t v = 0; v < mesh_->vertexCount; ++v) {
            const QVector3D p(mesh_->positions[3 * v], mesh_->positions[3 * v + 1], mesh_->positions[3 * v + 2]);
            low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
            high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
        }
        for (int32_t i = 0; i < mesh_->partCount; ++i) {
            const VorlenMeshPart &part = mesh_->parts[i];
            for (int32_t t = part.firstTriangle; t < part.firstTriangle + part.triangleCount; ++t) {
                const uint32_t *tri = mesh_->triangles + 3 * static_cast<size_t>(t);
                // Three edges a triangle, as pairs of vertex indexes for GL_LINES. An edge shared
                // by two triangles is listed twice.
                edges_.insert(edges_.end(), {tri[0], tri[1], tri[1], tri[2], tri[2], tri[0]});
            }
            partEdges_.push_back(edges_.size() / 2);
        }
    }
    // Without vertices the box is still inside out, and its centre and radius would mean nothing.
    if (!mesh_ || mesh_->vertexCount == 0) {
        low = high = QVector3D();
    }
    centre_ = (low + high) / 2;
    // Half the box's diagonal, so the sphere around the centre holds every vertex: a box of 2 x 2
    // x 1 has the diagonal 3 and the radius 1.5. The floor keeps the camera's distance and near
    // plane above zero for a mesh that is a single point.
    radius_ = std::max((high - low).length() / 2, 1e-4f);
    yaw_ = 30.0f;
    pitch_ = 20.0f;
    zoom_ = 1.0f;
    update();
}

void MeshView::SetWireframe(bool on) {
    wireframe_ = on;
    update();
}

void MeshView::Turn(float yawDegrees, float pitchDegrees) {
    // The yaw wraps, 350 + 20 giving 10, while the pitch stops short of the poles so that the mesh
    // cannot be tipped upside down.
    yaw_ = std::fmod(yaw_ + yawDegrees, 360.0f);
    pitch_ = std::clamp(pitch_ + pitchDegrees, -89.0f, 89.0f);
    update();
}

void MeshView::ZoomBy(float factor) {
    // The limits keep the distance in paintGL, which is divided by this, finite and above zero.
    zoom_ = std::clamp(zoom_ * factor, 0.05f, 50.0f);
    update();
}

void MeshView::initializeGL() {
    initializeOpenGLFunctions();
    // A new context (the widget moved to another window) holds none of the old textures.
    textures_.clear();
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    // A location bound by name counts from the next link on, so both come before link().
    program_->bindAttributeLocation("position", 0);
    program_->bindAttributeLocation("texcoord", 1);
    // Without a program paintGL clears the background and draws nothing more.
    if (!program_->link()) program_.reset();
    texturesStale_ = true;
}

// Nothing to do: paintGL works out the aspect from the current size, and Qt sets the viewport
// before it.
void MeshView::resizeGL(int, int) {}

// Needs the context that made the textures to be current, as it is in paintGL and in the
// destructor.
void MeshView::FreeTextures() {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
}

void MeshView::UploadTextures() {
    FreeTextures();
    // One texture name per image in the same order, so that a part's image number serves as an
    // index here as well. A negative count is taken as none.
    textures_.assign(mesh_ ? static_cast<size_t>(std::max(mesh_->imageCount, 0)) : 0, 0);
    if (textures_.empty()) return;
    glGenTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    for (size_t i = 0; i < textures_.size(); ++i) {
        const VorlenImage &image = mesh_->images[i];
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        // Only the top level is loaded. GL's default minifying filter expects mipmaps, and without
        // them the texture would count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Texture coordinates beyond 0 to 1 tile the picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Rows of 4-byte pixels are multiples of 4 whatever the width, so this alignment adds no
        // padding between them.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL puts the first row it is given at t = 0, as the OBJ's and glTF's texture coordinates
        // put v = 0 on the first stored row: the preview's rows go up as they come.
        if (image.rgba && image.width > 0 && image.height > 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.rgba);
    }
}

void MeshView::paintGL() {
    const QColor back = QColor::fromRgb(kBackground);
    glClearColor(static_cast<float>(back.redF()), static_cast<float>(back.greenF()), static_cast<float>(back.blueF()),
                 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!program_ || !mesh_ || mesh_->vertexCount == 0) return;
    // The upload waits for a paint because the context is sure to be current here. The flag is
    // also set by initializeGL, as a new context starts without textures.
    if (texturesStale_) {
        UploadTextures();
        texturesStale_ = false;
    }
    glEnable(GL_DEPTH_TEST);
    // At zoom 1 the camera stands 2.8 radii from the centre, where a view of 40 degrees shows
    // about 1.02 radii above and below it. Zoom 2 halves the distance.
    const float distance = radius_ * 2.8f / zoom_;
    QMatrix4x4 mvp;
    const float aspect = static_cast<float>(std::max(width(), 1)) / static_cast<float>(std::max(height(), 1));
    // The near plane would fall behind the camera once it comes within 2 radii, so it is held at a
    // hundredth of the distance: at zoom 2 the distance is 1.4 radii, and 1.4 - 2 gives way to
    // 0.014. Both planes follow the radius, so tiny and huge meshes keep a usable depth range.
    mvp.perspective(40.0f, aspect, std::max(distance - 2 * radius_, distance * 0.01f), distance + 2 * radius_);
    // The steps apply to a vertex from the last to the first: the centre is moved to the origin,
    // turned by the yaw, tipped by the pitch, then pushed away from the camera. Turning before
    // centring would swing the mesh around its file's origin.
    mvp.translate(0, 0, -distance);
    mvp.rotate(pitch_, 1, 0, 0);
    mvp.rotate(yaw_, 0, 1, 0);
    mvp.translate(-centre_);

    program_->bind();
    program_->setUniformValue("mvp", mvp);
    program_->setUniformValue("picture", 0);
    program_->enableAttributeArray(0);
    // The arrays are read from the plug-in's memory during the draw calls, not copied to a buffer,
    // so mesh_ must not be let go before they are done.
    program_->setAttributeArray(0, GL_FLOAT, mesh_->positions, 3);
    if (mesh_->texcoords) {
        program_->enableAttributeArray(1);
        program_->setAttributeArray(1, GL_FLOAT, mesh_->texcoords, 2);
    } else {
        // With the array off, each vertex gets this constant, and the shader has a defined value
        // although no part is textured.
        program_->disableAttributeArray(1);
        program_->setAttributeValue(1, 0.0f, 0.0f);
    }
    glActiveTexture(GL_TEXTURE0);
    for (int32_t i = 0; i < mesh_->partCount; ++i) {
        const VorlenMeshPart &part = mesh_->parts[i];
        // A part is textured when the mesh has coordinates and its image number is within the
        // textures loaded. A negative number means no image, and the part falls back to plain
        // grey.
        const bool textured =
            !wireframe_ && mesh_->texcoords && part.image >= 0 && static_cast<size_t>(part.image) < textures_.size();
        if (textured) glBindTexture(GL_TEXTURE_2D, textures_[static_cast<size_t>(part.image)]);
        program_->setUniformValue("textured", textured ? 1.0f : 0.0f);
        if (wireframe_) {
            program_->setUniformValue("colour", QColor(0xE0, 0xE8, 0xF0));
            // SetMesh filled partEdges_ in the order of the parts, so i + 1 is within it for the
            // last part too. The positions are counted in edges, hence the factor 2 to reach
            // indexes.
            const size_t first = partEdges_[static_cast<size_t>(i)], end = partEdges_[static_cast<size_t>(i) + 1];
            glDrawElements(GL_LINES, static_cast<GLsizei>(2 * (end - first)), GL_UNSIGNED_INT,
                           edges_.data() + 2 * first);
        } else {
            program_->setUniformValue("colour", QColor(0xA0, 0xA0, 0xA0));
            glDrawElements(GL_TRIANGLES, 3 * part.triangleCount, GL_UNSIGNED_INT,
                           mesh_->triangles + 3 * static_cast<size_t>(part.firstTriangle));
        }
    }
    // The enabled arrays outlast the program's release, and would leave the context pointing into
    // a mesh that may be freed before the next paint.
    program_->disableAttributeArray(0);
    program_->disableAttributeArray(1);
    program_->release();
    glDisable(GL_DEPTH_TEST);
}

// The starting point of a drag, so that its first move is measured from the press and not from
// where an earlier drag ended.
void MeshView::mousePressEvent(QMouseEvent *event) { lastMouse_ = event->position().toPoint(); }

void MeshView::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint now = event->position().toPoint();
    const QPoint moved = now - lastMouse_;
    lastMouse_ = now;
    // Half a degree a pixel: a drag of 100 pixels to the right turns the mesh by 50 degrees.
    Turn(static_cast<float>(moved.x()) * 0.5f, static_cast<float>(moved.y()) * 0.5f);
}

void MeshView::wheelEvent(QWheelEvent *event) {
    const int steps = event->angleDelta().y();
    // A usual wheel notch reports 120, which makes a factor of 1.1; two notches give 1.21, and
    // finer steps their share. Turning back by the same amount undoes the zoom, unless a limit was
    // met.
    if (steps != 0) ZoomBy(std::pow(1.1f, static_cast<float>(steps) / 120.0f));
    event->accept();
}

// ---- PreviewWindow

// What one decoding gave: a preview, an entry's item list, or the message of a failure with the
// plug-in's lines.
struct PreviewWindow::Outcome {
    PluginDatafile::Preview preview;
    int32_t level = 0;
    bool levelOnly = false; // another level of the texture shown, whose list stays
    // Set for an opened archive entry alone. Present looks at it first and then reads `items`, not
    // `preview`.
    std::shared_ptr<EntryDatafile> entry;
    std::vector<std::string> items;
    // Empty when the decoding succeeded; Present takes any text here as a failure, even beside a
    // preview.
    QString failure;
    QStringList notes;
    QString title;
};

// What the decoding threads share: the latest request, whether one of them decodes, and how many
// archive entries are held decoded. Kept by each thread and entry, so that it outlives the window.
struct PreviewWindow::Gate {
    // Guards the fields below; a change that could let a waiting job go on is followed by a notify
    // on `changed`.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t latest = 0; // the request whose outcome is to be shown
    bool working = false;
    int entries = 0;
    bool closing = false; // the window goes: no waiting job runs
};

// An archive entry's datafile in memory, shared by the decodings of its items one at a time.
struct PreviewWindow::EntryDatafile {
    // Counts itself before the datafile is opened, so that the memory is accounted for while the
    // decoding still runs.
    explicit EntryDatafile(std::shared_ptr<Gate> g) : gate(std::move(g)) {
        std::lock_guard<std::mutex> hold(gate->lock);
        ++gate->entries;
    }
    ~EntryDatafile() {
        // Before the count goes down, since a job waiting for no entries may start as soon as it
        // does. The destructor takes the gate's lock, so the last reference must not be dropped by
        // a thread that holds it.
        datafile.reset(); // the decoded entry goes with its handle
        {
            std::lock_guard<std::mutex> hold(gate->lock);
            --gate->entries;
        }
        gate->changed.notify_all();
    }
    EntryDatafile(const EntryDatafile &) = delete;
    EntryDatafile &operator=(const EntryDatafile &) = delete;

    std::shared_ptr<Gate> gate;
    std::mutex lock;
    std::vector<std::string> lines; // the handle's, since the latest decoding began
    // Its log callback writes to `lines`, which is declared earlier and so outlives it.
    std::unique_ptr<PluginDatafile> datafile;
};

// The widgets get their first states before any signal is connected, so no handler hears of them:
// the views have to start out as the boxes say, fitted and with alpha.
PreviewWindow::PreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window), gate_(std::make_shared<Gate>()) {
    setObjectName("PreviewWindow");
    // The main window keeps the focus, so that the next item is a key press away.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(640, 520);

    Items = new QListWidget;
    Items->setObjectName("PreviewItems");
    Items->hide();
    Message = new QLabel;
    Message->setObjectName("PreviewMessage");
    Message->setAlignment(Qt::AlignCenter);
    Message->setWordWrap(true);
    Message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *texturePage = new QWidget;
    Fit = new QCheckBox("&Fit");
    Fit->setObjectName("PreviewFit");
    Fit->setChecked(true);
    Zoom = new QComboBox;
    Zoom->setObjectName("PreviewZoom");
    // The smallest factor needs a decimal, "12.5 %"; the others are whole per cents.
    for (double z : kZooms)
        Zoom->addItem(QString::number(z * 100, 'f', z < 0.25 ? 1 : 0) + " %");
    Zoom->setCurrentIndex(kActualSizeZoom);
    // The factor has no effect while the picture is fitted; the handler of Fit switches this over.
    Zoom->setEnabled(false);
    Alpha = new QCheckBox("&Alpha");
    Alpha->setObjectName("PreviewAlpha");
    Alpha->setChecked(true);
    MipLevel = new QComboBox;
    MipLevel->setObjectName("PreviewMipLevel");
    // Tool bars, so that a preview narrowed to leave the main window's list in sight offers what
    // does not fit behind the bar's arrow.
    auto *textureBar = new QToolBar;
    textureBar->setObjectName("PreviewTextureBar");
    textureBar->addWidget(Fit);
    textureBar->addWidget(new QLabel("Zoom "));
    textureBar->addWidget(Zoom);
    textureBar->addWidget(Alpha);
    textureBar->addWidget(new QLabel("Mip level "));
    textureBar->addWidget(MipLevel);
    Texture = new TextureView;
    TextureArea = new QScrollArea;
    TextureArea->setObjectName("PreviewTextureArea");
    TextureArea->setWidget(Texture);
    TextureArea->setWidgetResizable(true);
    TextureArea->setAlignment(Qt::AlignCenter);
    auto *textureLayout = new QVBoxLayout(texturePage);
    textureLayout->setContentsMargins(0, 0, 0, 0);
    textureLayout->addWidget(textureBar);
    textureLayout->addWidget(TextureArea, 1);

    auto *meshPage = new QWidget;
    MeshPage = meshPage;
    Wireframe = new QCheckBox("&Wireframe");
    Wireframe->setObjectName("PreviewWireframe");
    // A platform without OpenGL windows gets the counts without the picture: Qt's offscreen and
    // minimal ones cannot show an OpenGL widget even where they can make a context.
    static const bool drawable = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform == "offscreen" || platform == "minimal") return false;
        // Making a context is the test for a working driver. The answer is kept in the static, so
        // further windows do not probe again.
        QOpenGLContext probe;
        return probe.create();
    }();
    QWidget *meshShown = nullptr;
    if (drawable) {
        Mesh = new MeshView;
        meshShown = Mesh;
    } else {
        // Null stands for no drawing, and is checked wherever the view is used.
        Mesh = nullptr;
        auto *unavailable = new QLabel("OpenGL is not available here: the mesh cannot be drawn.");
        unavailable->setWordWrap(true);
        meshShown = unavailable;
        Wireframe->setEnabled(false);
    }
    auto *meshBar = new QToolBar;
    meshBar->setObjectName("PreviewMeshBar");
    meshBar->addWidget(Wireframe);
    meshBar->addWidget(new QLabel("Drag to turn, wheel to zoom"));
    auto *meshLayout = new QVBoxLayout(meshPage);
    meshLayout->setContentsMargins(0, 0, 0, 0);
    meshLayout->addWidget(meshBar);
    meshLayout->addWidget(meshShown, 1);

    Pages = new QStackedWidget;
    Pages->setObjectName("PreviewPages");
    Pages->addWidget(Message);
    Pages->addWidget(texturePage);
    Pages->addWidget(meshPage);

    auto *split = new QSplitter;
    split->addWidget(Items);
    split->addWidget(Pages);
    split->setStretchFactor(1, 1);
    Info = new QLabel;
    Info->setObjectName("PreviewInfo");
    Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Info->setWordWrap(true);
    Notes = new QLabel;
    Notes->setObjectName("PreviewNotes");
    Notes->setWordWrap(true);
    // The lines come from the plug-in, and a label left to guess would render markup found in
    // them.
    Notes->setTextFormat(Qt::PlainText);
    Notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Notes->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(Info);
    layout->addWidget(Notes);

    auto *close = new QAction("Close", this);
    close->setObjectName("PreviewClose");
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")});
    // The keys work whichever child of the window has the focus.
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    connect(Fit, &QCheckBox::toggled, this, [this](bool on) {
        Zoom->setEnabled(!on);
        // The area has to stop sizing the view before SetFitted gives it the zoomed size, or it
        // could stretch the view back to its own.
        TextureArea->setWidgetResizable(on);
        Texture->SetFitted(on);
    });
    connect(Zoom, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The box reports -1 when it has no current row.
        if (i >= 0 && i < static_cast<int>(std::size(kZooms))) Texture->SetZoom(kZooms[i]);
    });
    connect(Alpha, &QCheckBox::toggled, Texture, &TextureView::SetAlpha);
    if (Mesh) connect(Wireframe, &QCheckBox::toggled, Mesh, &MeshView::SetWireframe);
    connect(Items, &QListWidget::currentRowChanged, this, &PreviewWindow::PreviewEntryItem);
    connect(MipLevel, &QComboBox::currentIndexChanged, this, &PreviewWindow::ShowLevel);
    ShowMessage(QString());
}

PreviewWindow::~PreviewWindow() {
    {
        // The threads use this window's members until they end, so the destructor wakes the
        // waiting ones, which then leave without decoding, and joins them all. A decoding already
        // under way is waited for.
        std::lock_guard<std::mutex> hold(gate_->lock);
        gate_->closing = true;
    }
    gate_->changed.notify_all();
    // Outcomes posted meanwhile go with this object; the plug-in outlives it.
    ReapThreads(true);
}

void PreviewWindow::closeEvent(QCloseEvent *event) {
    // Closing hides the window but need not destroy it. The request under way is made out of date
    // first, so that its outcome does not fill the window again after Release has emptied it.
    Supersede();
    Release();
    QWidget::closeEvent(event);
}

void PreviewWindow::Supersede() {
    // generation_ belongs to the window's thread; `latest` is the copy the decoding threads read
    // under the lock. Waiting jobs with an older number wake and give up.
    const uint64_t generation = ++generation_;
    {
        std::lock_guard<std::mutex> hold(gate_->lock);
        gate_->latest = generation;
    }
    gate_->changed.notify_all();
}

void PreviewWindow::Release() {
    // Drops the window's own hold on the entry; a job still decoding from it keeps it alive until
    // that job ends.
    entry_.reset();
    levelJob_ = nullptr; // it may hold the entry too
    Texture->SetPicture(nullptr);
    if (Mesh) Mesh->SetMesh(nullptr);
    // Clearing changes the current row, which would otherwise be taken as a choice by
    // PreviewEntryItem.
    Items->blockSignals(true);
    Items->clear();
    Items->blockSignals(false);
    const QSignalBlocker quiet(MipLevel);
    MipLevel->clear();
    levelsListed_ = 0;
    Info->clear();
    ShowNotes({});
    ShowMessage(QString());
}

void PreviewWindow::ReapThreads(bool all) {
    // The threads are moved out under the lock and joined without it: a thread takes the same lock
    // as its last step, so joining while holding it would wait for ever.
    std::vector<std::thread> ending;
    {
        std::lock_guard<std::mutex> hold(threadsLock_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (all || *it->second) {
                ending.push_back(std::move(it->first));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread &t : ending)
        t.join();
}

void PreviewWindow::ShowMessage(const QString &text) {
    Message->setText(text);
    Pages->setCurrentIndex(kMessagePage);
}

void PreviewWindow::ShowNotes(const QStringList &notes) {
    Notes->setText(notes.join('\n'));
    Notes->setVisible(!notes.isEmpty());
}

void PreviewWindow::Start(Job job, const QString &what, bool inPlace, bool decodesEntry) {
    // Joins threads that have already ended, so the list does not grow with each request. The new
    // number has to be taken after Supersede, which makes it.
    ReapThreads(false);
    Supersede();
    const uint64_t generation = generation_;
    ++pending_;
    // In place, the page stays and the text goes to the line below it, so that the mip level box
    // remains usable.
    if (inPlace)
        Info->setText(what);
    else
        ShowMessage(what);
    // Set by the thread as it ends, under the lock of the list, where ReapThreads reads it.
    auto done = std::make_shared<bool>(false);
    // Runs on the new thread. It holds the gate itself, and touches the window for two things
    // only: posting the outcome and marking its end.
    auto body = [this, gate = gate_, job = std::move(job), generation, decodesEntry, done] {
        bool run = false;
        {
            std::unique_lock<std::mutex> hold(gate->lock);
            // Three ways out: a later request came, the window is going, or nothing is marked as
            // decoding. A job that opens an archive entry also waits until no other entry is held,
            // so that two large ones are not in memory together.
            gate->changed.wait(hold, [&] {
                return gate->latest != generation || gate->closing ||
                       (!gate->working && (!decodesEntry || gate->entries == 0));
            });
            // Being overtaken outweighs a free turn, so a stale job leaves without calling the
            // plug-in.
            run = gate->latest == generation && !gate->closing;
            gate->working = run;
        }
        std::shared_ptr<Outcome> outcome;
        if (run) {
            // An exception that left the thread's function would end the program, so it becomes a
            // failure text.
            try {
                outcome = job();
            } catch (const std::exception &e) {
                outcome = std::make_shared<Outcome>();
                outcome->failure = Shown(e.what());
            } catch (...) {
                outcome = std::make_shared<Outcome>();
                outcome->failure = "The preview failed.";
            }
            // Asked again because a later request may have come during the decoding.
            bool overtaken = false;
            {
                std::lock_guard<std::mutex> hold(gate->lock);
                overtaken = gate->latest != generation || gate->closing;
            }
            // Freed here and now, before the next decoding may start.
            if (overtaken) outcome.reset();
            {
                std::lock_guard<std::mutex> hold(gate->lock);
                gate->working = false;
            }
            gate->changed.notify_all();
        }
        // Posted even when the job did not run, so that pending_ comes down once for each thread
        // started. Widgets may be touched only on the window's thread, hence the queued call.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, generation] {
                --pending_;
                // A newer request can arrive between the posting and this call, so the number is
                // compared once more.
                if (outcome && generation == generation_) Present(outcome);
            },
            Qt::QueuedConnection);
        std::lock_guard<std::mutex> hold(threadsLock_);
        *done = true;
    };
    std::lock_guard<std::mutex> hold(threadsLock_);
    try {
        threads_.reserve(threads_.size() + 1); // so that a started thread always finds its place
        threads_.emplace_back(std::thread(std::move(body)), done);
    } catch (const std::exception &e) {
        // No thread started and nothing will be posted, so the count is taken back here.
        --pending_;
        ShowMessage(QString("The decoding could not start: ") + e.what());
        emit Presented();
    }
}

namespace {

// A plug-in's line about a problem: "! " where it gave up, "- " where it went on.
bool TellsOfAProblem(const std::string &line) { return line.rfind("! ", 0) == 0 || line.rfind("- ", 0) == 0; }

// The failure text of an item the plug-in gave no preview of: its "! " and "- " lines, or a
// plain word when it logged none.
QString Refusal(const std::vector<std::string> &lines, const char *fallback) {
    // Problem lines are joined one to a row; other log lines are left out.
    QStringList said;
    for (const std::string &line : lines)
        if (TellsOfAProblem(line)) said << Shown(line);
    return said.isEmpty() ? QString(fallback) : said.join('\n');
}

// Marked with "! " like a plug-in's own line, so that both kinds of failure read alike.
constexpr char kArchiveChanged[] =
    "! The archive has changed since it was listed; open it again to preview its entries.";
constexpr char kDatafileChanged[] =
    "! The datafile has changed since it was listed; open it again to preview its items.";

// The most mip levels a texture of this top level can have: one per halving of its larger side.
int MostLevels(const VorlenImage &top) {
    // A top level of 8 x 2 has the larger sides 8, 4, 2 and 1, so 4 levels; odd sizes round down,
    // 5 going to 2 and then 1, which makes 3.
    int levels = 1;
    for (int32_t side = std::max(top.width, top.height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

// What a preview lacks: the "- " and "! " lines from `lines[from]` on, which the plug-in logged
// while it made the preview (pixel data that runs short, say), and each material of a mesh drawn
// grey because the datafile holds no texture for it.
QStringList NotesOf(const std::vector<std::string> &lines, size_t from, const VorlenPreview &preview) {
    QStringList notes;
    for (size_t i = from; i < lines.size(); ++i)
        if (TellsOfAProblem(lines[i])) notes << Shown(lines[i]);
    if (preview.kind != VorlenPreviewMesh) return notes;
    QStringList grey;
    for (int32_t i = 0; i < preview.partCount; ++i) {
        const VorlenMeshPart &part = preview.parts[i];
        // A part with an image is not grey, and one without triangles is not drawn at all.
        if (part.image >= 0 || part.triangleCount == 0) continue;
        const QString name = part.material && *part.material ? Shown(part.material) : QString("of part %1").arg(i);
        // Parts that share a material name give one note between them.
        if (!grey.contains(name)) grey << name;
    }
    for (const QString &name : grey)
        notes << "- No texture for the material " + name + " in the datafile: drawn grey.";
    return notes;
}

// The outcome of a preview of mip level `level` from `datafile`, off the window's thread.
void Prepare(PluginDatafile &datafile, int32_t index, int32_t level, const std::vector<std::string> &lines,
             PluginDatafile::Preview &preview, QString &failure, QStringList &notes) {
    // Taken before the preview is made, so that a success notes only what this decoding logged. A
    // refusal quotes the lines from the opening as well, as they may hold the cause.
    const size_t from = lines.size();
    preview = datafile.PreviewOf(index, level);
    if (!preview)
        failure = Refusal(lines, "This item has no preview.");
    else
        notes = NotesOf(lines, from, *preview);
}

} // namespace

void PreviewWindow::BeginPreview(const DLL_record &plugin, const QString &name, bool withItems) {
    // Kept for Present, which asks what this plug-in offers. The caller goes on to Start without
    // returning to the event loop, so no older outcome can slip in between.
    plugin_ = plugin;
    Release();
    Items->setVisible(withItems);
    setWindowTitle("Preview - " + name);
}

void PreviewWindow::ShowDatafileItem(const DLL_record &plugin, const std::string &path,
                                     const platform::FileInfo &listed, int32_t index, const QString &name) {
    BeginPreview(plugin, name, false);
    itemName_ = name;
    // Each level opens the datafile anew, so that no file is held open between decodings.
    levelJob_ = [plugin, path, listed, index](int32_t level) -> Job {
        return [plugin, path, listed, index, level] {
            auto outcome = std::make_shared<Outcome>();
            outcome->level = level;
            // Checked before the opening and again after the decoding: `index` was taken from the
            // listing, and in a changed file it could name another item.
            if (!StillListed(path, listed)) {
                outcome->failure = kDatafileChanged;
                return outcome;
            }
            auto lines = std::make_shared<std::vector<std::string>>();
            // The callback shares ownership of the lines, so they last as long as anything that
            // may log to them.
            PluginDatafile datafile(plugin, path, [lines](const std::string &l) { lines->push_back(l); });
            if (!datafile.Opened()) {
                outcome->failure = Refusal(*lines, "The plug-in could not open the datafile.");
                return outcome;
            }
            Prepare(datafile, index, level, *lines, outcome->preview, outcome->failure, outcome->notes);
            // Changed while it was read, the item shown might be another file's.
            if (!StillListed(path, listed)) {
                outcome->preview = nullptr;
                outcome->failure = kDatafileChanged;
            }
            return outcome;
        };
    };
    Start(levelJob_(0), "Decoding " + name + "...");
}

void PreviewWindow::ShowArchiveEntry(const DLL_record &plugin, const std::string &path,
                                     const platform::FileInfo &listed, int32_t entry, const QString &name) {
    BeginPreview(plugin, name, true);
    Start(
        [plugin, path, listed, entry, gate = gate_] {
            auto outcome = std::make_shared<Outcome>();
            if (!StillListed(path, listed)) {
                outcome->failure = kArchiveChanged;
                return outcome;
            }
            // Counted as held from here on. On the early returns below it is dropped again, which
            // lets another waiting entry job start.
            auto held = std::make_shared<EntryDatafile>(gate);
            // A plain pointer, because a shared one inside the callback would make the entry own
            // itself and keep it from being freed.
            EntryDatafile *into = held.get(); // the handle goes with it
            held->datafile = std::make_unique<PluginDatafile>(
                plugin, path, entry, [into](const std::string &l) { into->lines.push_back(l); });
            if (!StillListed(path, listed)) {
                outcome->failure = kArchiveChanged;
                return outcome;
            }
            if (!held->datafile->Opened()) {
                outcome->failure = Refusal(held->lines, "The entry holds no datafile the plug-in reads.");
                return outcome;
            }
            // The names are copied out here, so that Present fills the list without touching the
            // handle, which another thread may be using by then.
            for (int32_t i = 0; i < held->datafile->Count(); ++i)
                outcome->items.push_back(held->datafile->ItemAt(i).name);
            if (outcome->items.empty()) {
                outcome->failure = Refusal(held->lines, "The entry's datafile lists no items.");
                return outcome;
            }
            for (const std::string &line : held->lines)
                if (TellsOfAProblem(line)) outcome->notes << Shown(line);
            outcome->entry = held;
            return outcome;
        },
        "Decoding " + name + "...", false, true);
}

void PreviewWindow::PreviewEntryItem(int row) {
    // Row -1 means that nothing is chosen, and without an entry there is nothing to decode from.
    if (!entry_ || row < 0) return;
    // The job shares the entry, so Release can let go of entry_ while this decoding still runs.
    // The rows were added in the datafile's order, so the row is the item's index.
    auto held = entry_;
    const QString name = Items->item(row)->text();
    itemName_ = name;
    levelJob_ = [held, row](int32_t level) -> Job {
        return [held, row, level] {
            auto outcome = std::make_shared<Outcome>();
            outcome->level = level;
            // One decoding at a time on the handle; its lines are this decoding's meanwhile.
            std::lock_guard<std::mutex> hold(held->lock);
            held->lines.clear();
            Prepare(*held->datafile, row, level, held->lines, outcome->preview, outcome->failure, outcome->notes);
            return outcome;
        };
    };
    Start(levelJob_(0), "Decoding " + name + "...");
}

// Called when the user picks a mip level. The job for that level comes from the function the
// item's first decoding left in levelJob_, so datafile items and entry items are handled alike.
void PreviewWindow::ShowLevel(int level) {
    if (!levelJob_ || level < 0) return;
    Job job = [decode = levelJob_(level)] {
        std::shared_ptr<Outcome> outcome = decode();
        // Tells Present to keep the list of levels, which was filled from the top level's outcome.
        outcome->levelOnly = true;
        return outcome;
    };
    Start(std::move(job), "Decoding mip level " + QString::number(level) + " of " + itemName_ + "...", true);
}

// Runs on the window's thread, for the latest request alone. It ends by emitting Presented, save
// for an entry with one item, where the item's own outcome does so.
void PreviewWindow::Present(const std::shared_ptr<Outcome> &outcome) {
    Info->clear();
    ShowNotes(outcome->notes);
    if (outcome->entry) {
        entry_ = outcome->entry;
        // Filling the list must not count as choosing an item.
        Items->blockSignals(true);
        for (const std::string &item : outcome->items)
            Items->addItem(Shown(item));
        Items->blockSignals(false);
        Info->setText(QString::number(outcome->items.size()) + " items in the datafile");
        Items->setFocus();
        // There is nothing to choose from one item: it is previewed at once, and what shows is its
        // outcome.
        if (outcome->items.size() == 1) {
            // The change of row reaches PreviewEntryItem through the signal and starts the item's
            // decoding.
            Items->setCurrentRow(0);
            return;
        }
        ShowMessage("Choose an item to preview it.");
        emit Presented();
        return;
    }
    const PluginDatafile::Preview &p = outcome->preview;
    if (!outcome->failure.isEmpty() || !p) {
        const QString failure = outcome->failure.isEmpty() ? QString("This item has no preview.") : outcome->failure;
        if (outcome->levelOnly) {
            // The bar stays, so that another level can be chosen.
            Texture->SetPicture(nullptr);
            Info->setText(failure);
        } else {
            ShowMessage(failure);
        }
        emit Presented();
        return;
    }
    // The mip count and format came with the export that opens archive entries; the levels
    // below the top with the export that decodes them.
    const bool described = Offers(plugin_, Feature::EntryDatafiles);
    // Fields the plug-in may not fill are read only when `described` holds; otherwise the texture
    // is listed with one level and no format.
    const bool levels = described && Offers(plugin_, Feature::PreviewLevels);
    if (p->kind == VorlenPreviewTexture) {
        Texture->SetPicture(p);
        if (!outcome->levelOnly) {
            // Filling the box and setting its row would otherwise call ShowLevel and decode again
            // what is already here.
            const QSignalBlocker quiet(MipLevel);
            MipLevel->clear();
            // The levels the plug-in states, never more than the top level's size has.
            const int mips = described ? std::clamp(p->mipCount, 1, MostLevels(p->image)) : 1;
            levelsListed_ = mips;
            for (int i = 0; i < mips; ++i)
                MipLevel->addItem(QString::number(i));
            // When the lower levels can be decoded the loop starts at its end and does nothing.
            // Otherwise the rows from 1 on are greyed: of 4 levels, 1, 2 and 3 can be seen but not
            // chosen.
            for (int i = levels ? mips : 1; i < mips; ++i)
                if (auto *model = qobject_cast<QStandardItemModel *>(MipLevel->model()))
                    if (QStandardItem *item = model->item(i)) item->setEnabled(false);
            MipLevel->setCurrentIndex(0);
            MipLevel->setToolTip(levels ? "The mip level shown" : "The plug-in decodes the top level only");
        }
        QString line = QString::number(p->image.width) + " x " + QString::number(p->image.height);
        if (described) {
            // Levels count from 0, so the smallest of four reads "mip level 3 of 4". levelsListed_
            // keeps the count from the top level's outcome while the others are shown.
            line += ", mip level " + QString::number(outcome->level) + " of " + QString::number(levelsListed_);
            line += ", " + QString::fromLatin1(p->formatName ? p->formatName : "");
        }
        Info->setText(line);
        Pages->setCurrentIndex(kTexturePage);
    } else {
        // Without a view the page still opens, with its notice in place of the picture and the
        // counts below.
        if (Mesh) Mesh->SetMesh(p);
        Info->setText(QString::number(p->vertexCount) + " vertices, " + QString::number(p->triangleCount) +
                      " triangles, " + QString::number(p->partCount) + " materials");
        Pages->setCurrentIndex(kMeshPage);
    }
    emit Presented();
}

} // namespace vorlen
