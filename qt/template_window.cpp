/*
 * Builds a fixed-size Qt window from a dialog template and keeps it in step with the dialog's
 * control table. The constructor converts template units to pixels, creates one widget for each
 * visible control and registers with the table as an observer. Each reported change goes to Apply,
 * which copies the table's state into the widget with the widget's signals blocked, so the copy
 * does not flow back into the dialog. Operator actions go the other way. Clicks, Enter and close
 * requests pass through the host's handler runner, while typing and list choices call the dialog
 * directly. Closing the window only asks the dialog to cancel.
 */
#include "qt/template_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>
#include <functional>

namespace kelm9d {
namespace {

QString FromUtf8(const std::string& text) {
    // Passing the byte count decodes the whole string, any embedded zero bytes included.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A combo box that says when its list is about to drop down, so that the
// dialog can fill it first.
class DropDownComboBox : public QComboBox {
  public:
    DropDownComboBox(QWidget* parent, std::function<void()> aboutToDrop)
        : QComboBox(parent), aboutToDrop_(std::move(aboutToDrop)) {}

    // The dialog gets its drop-down notification before Qt opens the list.
    void showPopup() override {
        aboutToDrop_();
        QComboBox::showPopup();
    }

  private:
    std::function<void()> aboutToDrop_;
};

// Centered wins over right when both styles are set; text is top-aligned in every case.
Qt::Alignment TextAlignment(const ControlTemplate& control) {
    if (control.Has(ControlStyle::kTextCenter))
        return Qt::AlignHCenter | Qt::AlignTop;
    if (control.Has(ControlStyle::kTextRight))
        return Qt::AlignRight | Qt::AlignTop;
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace

TemplateWindow::TemplateWindow(Dialog& dialog, HandlerRunner runHandler)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialog_(dialog),
      runHandler_(std::move(runHandler)) {
    const DialogTemplate& t = dialog_.Template();
    // The font is set before BaseUnitsOf reads it, so template units are measured in the
    // template's own font.
    setFont(DialogFont(t));
    units_ = BaseUnitsOf(font());
    setWindowTitle(FromUtf8(t.title));
    setFixedSize(units_.ToPixelsX(t.width), units_.ToPixelsY(t.height));
    Build();
    // Registered only after Build has filled widgets_, and removed in the destructor, so the table
    // never reaches a destroyed window.
    dialog_.Controls().AddObserver(this);
}

TemplateWindow::~TemplateWindow() {
    dialog_.Controls().RemoveObserver(this);
}

QWidget* TemplateWindow::WidgetFor(int id) const {
    const auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

void TemplateWindow::Build() {
    const DialogTemplate& t = dialog_.Template();
    QString lastLabel;
    QList<QWidget*> frames;
    for (const ControlTemplate& control : t.controls) {
        if (!control.Has(ControlStyle::kVisible)) {
            continue;  // hidden controls keep their state in the table only
        }
        QWidget* widget = CreateWidget(control);
        widget->setProperty(kControlIdProperty, control.id);
        // Id 42 gives the object name "idc42"; kNoId gives an empty name.
        widget->setObjectName(control.id == kNoId ? QString()
                                                  : QStringLiteral("idc%1").arg(control.id));
        QRect geometry = units_.ToPixels(control.rect);
        if (IsComboKind(control.kind)) {
            // The template's height includes the dropped-down list; the box is one line.
            geometry.setHeight(widget->sizeHint().height());
        }
        widget->setGeometry(geometry);
        if (control.Has(ControlStyle::kDisabled)) {
            widget->setEnabled(false);
        }
        if (control.kind == ControlKind::kGroupBox) {
            frames.push_back(widget);
        }
        // Right-aligned static text counts as the label of the next edit or combo box, and is used
        // once. For example, "Port:" followed by a combo names the combo "Port:". Controls of
        // other kinds in between do not clear it.
        if (control.kind == ControlKind::kStaticText && control.Has(ControlStyle::kTextRight)) {
            lastLabel = FromUtf8(control.text);
        } else if (control.kind == ControlKind::kEdit || IsComboKind(control.kind)) {
            // A value box is named after the label just before it, for screen readers.
            if (!lastLabel.isEmpty()) {
                widget->setAccessibleName(lastLabel);
                lastLabel.clear();
            }
        }
        // Enter pressed in a combo, in its edit field or in a line edit reaches eventFilter below.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->lineEdit() != nullptr)
                combo->lineEdit()->installEventFilter(this);
            combo->installEventFilter(this);
        } else if (qobject_cast<QLineEdit*>(widget) != nullptr) {
            widget->installEventFilter(this);
        }
        // Only controls with an id go into widgets_ and kinds_, so Apply never touches kNoId
        // controls. For a duplicate id, the later control replaces the earlier one.
        if (control.id != kNoId) {
            widgets_[control.id] = widget;
            kinds_[control.id] = control.kind;
        }
    }
    // Frames are lowered only after every widget exists, so each frame ends up below all of its
    // siblings.
    for (QWidget* frame : frames) {
        frame->lower();  // frames are drawn behind what they surround
    }
}

QWidget* TemplateWindow::CreateWidget(const ControlTemplate& control) {
    const int id = control.id;
    const QString text = FromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::kPushButton:
        case ControlKind::kDefPushButton: {
            auto* button = new QPushButton(text, this);
            // Enter is handled in keyPressEvent and eventFilter rather than through Qt's
            // default-button handling.
            button->setAutoDefault(false);
            // defer is false, so a click made while a handler runs is dropped, not queued.
            connect(button, &QPushButton::clicked, this,
                    [this, id] { runHandler_([this, id] { dialog_.Click(id); }, false); });
            return button;
        }
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton: {
            QAbstractButton* button = control.kind == ControlKind::kCheckBox
                                          ? static_cast<QAbstractButton*>(new QCheckBox(text, this))
                                          : new QRadioButton(text, this);
            // The control table decides the state and the group; the widget only shows it.
            button->setAutoExclusive(false);
            // clicked fires only for operator clicks; the shown check state comes back from the
            // table through Apply.
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { runHandler_([this, id] { dialog_.Click(id); }, false); });
            return button;
        }
        case ControlKind::kEdit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(control.Has(ControlStyle::kReadOnly));  // select and copy, not type
            edit->setFrame(control.Has(ControlStyle::kBorder));
            // textEdited fires only for typing, never for Apply's setText. The text goes straight
            // to the dialog, not through runHandler_.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, id](const QString& typed) { dialog_.TypeText(id, ToUtf8(typed)); });
            return edit;
        }
        case ControlKind::kStaticText: {
            auto* label = new QLabel(text, this);
            label->setAlignment(TextAlignment(control));
            // Only a centered label with an id counts as a status line.
            if (id != kNoId && control.Has(ControlStyle::kTextCenter)) {
                // A status line: screen readers read its text as the description.
                label->setAccessibleName(QStringLiteral("Status"));
                label->setAccessibleDescription(text);
            }
            return label;
        }
        case ControlKind::kGroupBox:
            return new QGroupBox(text, this);
        case ControlKind::kComboDropDown:
        case ControlKind::kComboDropList: {
            auto* combo =
                new DropDownComboBox(this, [this, id] { dialog_.Dispatch(kCbnDropDown, id); });
            combo->setEditable(control.kind == ControlKind::kComboDropDown);
            // Enter in the edit field never adds the typed text to the list; the items come only
            // from the table.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setMaxVisibleItems(8);
            // activated fires for an operator's choice, not for Apply's setCurrentIndex.
            connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                    [this, id](int index) { dialog_.ChooseItem(id, index); });
            if (combo->isEditable()) {
                connect(combo, &QComboBox::editTextChanged, this, [this, id](const QString& typed) {
                    // The comparison stops text the table already holds, such as an item just
                    // chosen, from going back as typing.
                    if (FromUtf8(dialog_.GetText(id)) != typed) {
                        dialog_.TypeText(id, ToUtf8(typed));
                    }
                });
            }
            return combo;
        }
    }
    // Any kind not handled above gets an empty placeholder widget.
    return new QWidget(this);
}

void TemplateWindow::SyncAll() {
    for (const auto& entry : widgets_) {
        Apply(entry.first);
    }
}

void TemplateWindow::OnControlChanged(int id, ChangeKind /*what*/) {
    Apply(id);
}

void TemplateWindow::Apply(int id) {
    QWidget* widget = WidgetFor(id);
    const ControlState* state = dialog_.Controls().Find(id);
    if (widget == nullptr || state == nullptr) {
        return;
    }
    const QSignalBlocker block(widget);
    widget->setEnabled(state->enabled);
    widget->setToolTip(FromUtf8(state->toolTip));
    const QString text = FromUtf8(state->text);
    // kinds_ has an entry wherever widgets_ does, so this lookup never adds one.
    switch (kinds_[id]) {
        case ControlKind::kPushButton:
        case ControlKind::kDefPushButton:
            static_cast<QPushButton*>(widget)->setText(text);
            break;
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton: {
            auto* button = static_cast<QAbstractButton*>(widget);
            button->setText(text);
            button->setChecked(state->check != 0);
            break;
        }
        case ControlKind::kEdit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            // Equal text is left alone, which keeps the operator's cursor and selection. New text
            // puts the cursor at 0 so that its start is in view.
            if (edit->text() != text) {
                edit->setText(text);
                edit->setCursorPosition(0);
            }
            break;
        }
        case ControlKind::kStaticText: {
            auto* label = static_cast<QLabel*>(widget);
            label->setText(text);
            // Status lines get their accessible description refreshed along with the text.
            if (!label->accessibleDescription().isNull() || label->alignment() & Qt::AlignHCenter) {
                label->setAccessibleDescription(text);
            }
            break;
        }
        case ControlKind::kGroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(text);
            break;
        case ControlKind::kComboDropDown:
        case ControlKind::kComboDropList: {
            auto* combo = static_cast<QComboBox*>(widget);
            QStringList items;
            for (const std::string& item : state->items) {
                items.push_back(FromUtf8(item));
            }
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) {
                shown.push_back(combo->itemText(i));
            }
            QLineEdit* edit = combo->lineEdit();
            // The cursor is saved before clear() can reset it, and restored further down.
            const int cursor = edit != nullptr ? edit->cursorPosition() : 0;
            // Rebuilding only when the lists differ means that a change to the text or selection
            // alone does not clear and refill the list.
            if (shown != items) {
                combo->clear();  // empties the edit field too; it is put back below
                combo->addItems(items);
            }
            for (int i = 0; i < combo->count(); ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                // Tips match items by index. A missing or empty tip sets an empty QVariant, which
                // removes the item's tooltip; tips past the last item are ignored.
                combo->setItemData(i,
                                   at < state->itemTips.size() && !state->itemTips[at].empty()
                                       ? QVariant(FromUtf8(state->itemTips[at]))
                                       : QVariant(),
                                   Qt::ToolTipRole);
            }
            // A selection of -1 leaves no item current.
            combo->setCurrentIndex(state->selection);
            if (edit != nullptr && edit->text() != text) {
                edit->setText(text);
                // The old cursor is clamped to the new text: cursor 7 with the new text "COM3"
                // lands at 4.
                edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(text.size())));
            }
            break;
        }
    }
}

void TemplateWindow::Cancel() {
    // A close request while a handler waits is kept and carried out after it.
    runHandler_([this] { dialog_.Dispatch(kBnClicked, kIdCancel); }, true);
}

void TemplateWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Escape takes the same path as a close request, so it is carried out later if a
            // handler is running.
            Cancel();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // click() emits clicked, which runs that button's handler. With focus anywhere else,
            // Enter means OK.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                button->click();  // Enter on a push button presses it
            } else {
                runHandler_([this] { dialog_.Dispatch(kBnClicked, kIdOk); }, false);
            }
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool TemplateWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only Enter key presses are taken; every other event goes on as usual.
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    // Walks from the watched widget up to the window, so Enter typed in the edit field of an open
    // combo is also recognized.
    for (QObject* o = watched; o != nullptr && o != this; o = o->parent()) {
        if (auto* combo = qobject_cast<QComboBox*>(o);
            combo != nullptr && combo->view()->isVisible()) {
            return false;  // Enter in an open list picks the entry
        }
    }
    runHandler_([this] { dialog_.Dispatch(kBnClicked, kIdOk); }, false);
    // Consuming the event stops the line edit or combo from also acting on Enter.
    return true;
}

void TemplateWindow::closeEvent(QCloseEvent* event) {
    // The window ends only through the dialog, which releases the port first.
    event->ignore();
    // Once the dialog has ended, a close request does nothing more.
    if (!dialog_.IsEnded()) {
        Cancel();
    }
}

}  // namespace kelm9d
