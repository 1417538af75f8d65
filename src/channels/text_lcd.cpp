#include "channels/text_lcd.h"

#include "host/clock.h"

#include <chrono>
#include <string>

TextLCD::TextLCD(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {}

int TextLCD::write_text(int column, int row, const char* text) {
    if (!text) text = "";
    const GatewayCall call{FUNC_WRITE, SEL_WRITE_TEXT};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(column), gatewayArgument(row), text});

    int width = 0;
    int code = PhidgetLCD_getWidth(raw(), &width);
    if (code == EPHIDGET_NOTATTACHED) {
        // One attempt to bring the display in; the open does not wait, so this rarely helps at once.
        Open();
        code = PhidgetLCD_getWidth(raw(), &width);
    }
    if (code != EPHIDGET_OK) return code;
    // Blank the row from the column to its end, then write the text there.
    const std::string blanks(width > 0 ? static_cast<std::size_t>(width) : 0, ' ');
    PhidgetLCD_writeText(raw(), FONT_5x8, column, row, blanks.c_str());
    code = PhidgetLCD_writeText(raw(), FONT_5x8, column, row, text);
    if (code != EPHIDGET_OK) return code;
    return PhidgetLCD_flush(raw());
}

int TextLCD::set_backlight(double v) {
    const GatewayCall call{FUNC_SET, SEL_SET_BACKLIGHT};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(v * 255.0)});  // the gateway counts 0..255
    return PhidgetLCD_setBacklight(raw(), v);
}

int TextLCD::set_contrast(double v) {
    const GatewayCall call{FUNC_SET, SEL_SET_CONTRAST};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(v * 255.0)});  // the gateway counts 0..255
    return PhidgetLCD_setContrast(raw(), v);
}

int TextLCD::clear() {
    const int code = PhidgetLCD_clear(raw());
    if (code != EPHIDGET_OK) return code;
    return PhidgetLCD_flush(raw());
}

int TextLCD::set_screen_size(PhidgetLCD_ScreenSize size) {
    const GatewayCall call{FUNC_SET, SEL_SET_SCREEN_SIZE};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(size)});
    screenSize = size;
    // The size is remembered whatever the display does now; every later initialise applies it.
    return initialize();
}

int TextLCD::initialize() {
    const GatewayCall call{FUNC_SET, SEL_INITIALIZE};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(screenSize)});
    const int sized = PhidgetLCD_setScreenSize(raw(), screenSize);
    const int code = PhidgetLCD_initialize(raw());
    // The display controller needs a moment after initialisation.
    orvanta::clock().sleep_for(std::chrono::seconds(1));
    // A size the display refuses is reported, not passed off as set.
    return sized != EPHIDGET_OK ? sized : code;
}
