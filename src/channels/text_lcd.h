// Character display channels: lines of text, screen size, backlight and contrast.
#pragma once

#include "channels/channel_base.h"

class TextLCD final : public ChannelBase<PhidgetLCDHandle, PhidgetLCD_create, PhidgetLCD_delete> {
public:
    explicit TextLCD(std::unique_ptr<chProperties> record);

    int get_rows(int* v) { return get(PhidgetLCD_getHeight, {FUNC_GET, SEL_GET_ROWS}, v); }
    int get_columns(int* v) { return get(PhidgetLCD_getWidth, {FUNC_GET, SEL_GET_COLUMNS}, v); }
    int get_cursor_on(int* v) { return get(PhidgetLCD_getCursorOn, {FUNC_GET, SEL_GET_CURSOR_ON}, v); }
    int set_cursor_on(int v) { return set(PhidgetLCD_setCursorOn, {FUNC_SET, SEL_SET_CURSOR_ON}, v); }
    int get_cursor_blink(int* v) { return get(PhidgetLCD_getCursorBlink, {FUNC_GET, SEL_GET_CURSOR_BLINK}, v); }
    int set_cursor_blink(int v) { return set(PhidgetLCD_setCursorBlink, {FUNC_SET, SEL_SET_CURSOR_BLINK}, v); }
    // Blanks the row from `column` to its end, then writes `text` there.
    int write_text(int column, int row, const char* text);
    int set_backlight(double v);
    int get_backlight(double* v) { return get(PhidgetLCD_getBacklight, {FUNC_GET, SEL_GET_BACKLIGHT}, v); }
    int set_contrast(double v);
    int get_contrast(double* v) { return get(PhidgetLCD_getContrast, {FUNC_GET, SEL_GET_CONTRAST}, v); }
    int clear();
    // Remembers the size and initialises the display with it.
    int set_screen_size(PhidgetLCD_ScreenSize size);
    int initialize();

    PhidgetLCD_ScreenSize ScreenSize() const { return screenSize; }

private:
    // No size chosen yet: the library's "none" until set_screen_size.
    PhidgetLCD_ScreenSize screenSize = SCREEN_SIZE_NONE;
};
