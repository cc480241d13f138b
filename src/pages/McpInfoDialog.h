#pragma once
// The flash information dialog: owns the store of every key the handsets have described their
// flash with, and shows the chip's name, sizes and the sector layout of each region.

#include "engine/FlashInfoStore.h"

#include <QDialog>
#include <QString>

#include <string_view>

class QComboBox;
class QLabel;

namespace quor {

struct FlashValues;

class McpInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit McpInfoDialog(QWidget* parent = nullptr);

    void storeFlashInfo(std::string_view text, FlashValues& values);
    std::string flashInfoValue(const std::string& key) const;
    const FlashInfoStore& store() const { return store_; }

    // Fills the texts and the region box from the store; runs each time the dialog shows.
    void initialiseDialog();
    // Shows the selected region's sector count and size; nothing when none is selected.
    void showRegion();

    // Never more entries than this, whatever count a handset sends.
    static constexpr int kMaxRegions = 10000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FlashInfoStore store_;
    QLabel* name_;
    QLabel* romSize_;
    QLabel* ramSize_;
    QComboBox* regions_;
    QLabel* sectorCount_;
    QLabel* sectorSize_;
};

} // namespace quor
