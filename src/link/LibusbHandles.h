#pragma once
// Owners of libusb's handles, each released exactly once when its owner goes: the context,
// a device list, a configuration descriptor, an opened device and a transfer.

#include <libusb.h>

#include <cstddef>
#include <memory>
#include <span>

namespace quor {

// One libusb context. Everything opened through it holds it, since it must go last.
class LibusbContext {
public:
    // None when libusb cannot start (a machine or container without USB).
    static std::shared_ptr<LibusbContext> start()
    {
        libusb_context* context = nullptr;
        if (libusb_init(&context) != LIBUSB_SUCCESS)
            return nullptr;
        return std::shared_ptr<LibusbContext>(new LibusbContext(context));
    }
    ~LibusbContext() { libusb_exit(context_); }
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* get() const { return context_; }

private:
    explicit LibusbContext(libusb_context* context) : context_(context) {}

    libusb_context* context_;
};

// The devices of a context at the moment of the listing, each referenced until the list goes.
class LibusbDeviceList {
public:
    explicit LibusbDeviceList(libusb_context* context)
    {
        const ssize_t count = context ? libusb_get_device_list(context, &list_) : 0;
        count_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    ~LibusbDeviceList()
    {
        if (list_)
            libusb_free_device_list(list_, 1);
    }
    LibusbDeviceList(const LibusbDeviceList&) = delete;
    LibusbDeviceList& operator=(const LibusbDeviceList&) = delete;

    std::span<libusb_device* const> devices() const { return {list_, count_}; }

private:
    libusb_device** list_ = nullptr;
    std::size_t count_ = 0;
};

class LibusbConfigDescriptor {
public:
    // The active configuration; get() is null when the device cannot tell it.
    explicit LibusbConfigDescriptor(libusb_device* device)
    {
        if (libusb_get_active_config_descriptor(device, &config_) != LIBUSB_SUCCESS)
            config_ = nullptr;
    }
    ~LibusbConfigDescriptor()
    {
        if (config_)
            libusb_free_config_descriptor(config_);
    }
    LibusbConfigDescriptor(const LibusbConfigDescriptor&) = delete;
    LibusbConfigDescriptor& operator=(const LibusbConfigDescriptor&) = delete;

    const libusb_config_descriptor* get() const { return config_; }

private:
    libusb_config_descriptor* config_ = nullptr;
};

struct LibusbHandleCloser {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using LibusbHandlePtr = std::unique_ptr<libusb_device_handle, LibusbHandleCloser>;

struct LibusbTransferFreer {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using LibusbTransferPtr = std::unique_ptr<libusb_transfer, LibusbTransferFreer>;

} // namespace quor
