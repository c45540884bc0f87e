// quorrin-x11: two things the end-to-end tests need from an X server that xdotool does not do.
//
//   quorrin-x11 close <window>             asks the window to close, as a window manager does: the
//                                          WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol
//                                          (the window may refuse; nothing is destroyed)
//   quorrin-x11 screenshot <window> <png>  writes what the window shows now into a PNG file
//
// <window> is a window id in decimal or 0x hexadecimal, as xdotool prints it. The display is the
// one in DISPLAY. Exit status 0 on success, 1 on failure (with a message), 2 on wrong usage.

#include <QImage>
#include <QString>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

int usage()
{
    std::fputs("Usage: quorrin-x11 close <window>\n"
               "       quorrin-x11 screenshot <window> <file.png>\n",
               stderr);
    return 2;
}

int failure(const char* what)
{
    std::fprintf(stderr, "quorrin-x11: %s\n", what);
    return 1;
}

bool parseWindow(const char* text, xcb_window_t* window)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value == 0 || value > 0xffffffffUL)
        return false;
    *window = xcb_window_t(value);
    return true;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

int requestClose(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return failure("the atoms WM_PROTOCOLS and WM_DELETE_WINDOW cannot be had");

    // The window must take part in the protocol, or the request would mean nothing to it.
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!property)
        return failure("the window does not exist");
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) / int(sizeof(xcb_atom_t));
    bool supported = false;
    for (int i = 0; i < count; ++i)
        supported = supported || listed[i] == deleteWindow;
    if (!supported)
        return failure("the window does not take WM_DELETE_WINDOW in its WM_PROTOCOLS");

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&event));
    if (Reply<xcb_generic_error_t> error{xcb_request_check(connection, sent)})
        return failure("the close request cannot be sent to the window");
    return 0;
}

int screenshot(xcb_connection_t* connection, xcb_window_t window, const char* file)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return failure("the window does not exist");
    if (geometry->depth != 24 && geometry->depth != 32)
        return failure("only windows of depth 24 or 32 can be captured");

    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return failure("only servers with the least significant byte first are supported");

    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0U),
        &error));
    std::free(error);
    if (!image)
        return failure("the window's contents cannot be read (is it mapped?)");
    const int width = geometry->width;
    const int height = geometry->height;
    const int length = xcb_get_image_data_length(image.get());
    if (length < width * height * 4)
        return failure("the window's image has an unexpected format");

    // 24-bit true colour in 32-bit units, least significant byte first: blue, green, red, unused,
    // which is QImage's RGB32 on this byte order.
    const QImage view(xcb_get_image_data(image.get()), width, height, qsizetype(width) * 4, QImage::Format_RGB32);
    if (!view.copy().save(QString::fromLocal8Bit(file), "PNG"))
        return failure("the PNG file cannot be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const QString command = QString::fromLatin1(argv[1]);
    xcb_window_t window = 0;
    if (!parseWindow(argv[2], &window))
        return usage();
    if (!((command == QLatin1String("close") && argc == 3) || (command == QLatin1String("screenshot") && argc == 4)))
        return usage();

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return failure("cannot connect to the X server named by DISPLAY");
    }
    const int status = command == QLatin1String("close") ? requestClose(connection, window)
                                                         : screenshot(connection, window, argv[3]);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return status;
}
