// The setup dialog in GTK 3: title picture, resolution list, fullscreen check box, Run and
// Cancel. GLFW must be initialised (the list comes from the primary monitor's modes).
#include "app/setup_dialog.h"

#include <GLFW/glfw3.h>
#include <gtk/gtk.h>

#include <cstdio>

constexpr int TITLE_WIDTH = 279;
constexpr int TITLE_HEIGHT = 93;

// The title picture: white on black, drawn rather than loaded so it needs no file.
static gboolean drawTitle(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);

    struct Line {
        const char* text;
        double size, baseline;
        cairo_font_weight_t weight;
    } lines[] = {
        {"TANVELO", 46, 58, CAIRO_FONT_WEIGHT_BOLD},
        {"d e m o   s y s t e m", 13, 80, CAIRO_FONT_WEIGHT_NORMAL},
    };
    for (const Line& line : lines) {
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, line.weight);
        cairo_set_font_size(cr, line.size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.text, &extents);
        cairo_move_to(cr, (TITLE_WIDTH - extents.width) / 2 - extents.x_bearing, line.baseline);
        cairo_show_text(cr, line.text);
    }
    cairo_rectangle(cr, 20, 66, TITLE_WIDTH - 40, 1.5);
    cairo_fill(cr);
    return TRUE;
}

static GtkWidget* rightAlignedLabel(const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    return label;
}

int showSetupDialog(WindowSettings* settings)
{
    // GTK would otherwise switch the process to the user's locale (decimal commas).
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr))
        return -1;

    int modeCount = 0;
    const GLFWvidmode* modes = glfwGetVideoModes(glfwGetPrimaryMonitor(), &modeCount);
    int preselected = buildModeList(modes, modes ? modeCount : 0, *settings);

    GtkWidget* dialog = gtk_dialog_new_with_buttons("TANVELO Demo System", nullptr, GTK_DIALOG_MODAL, "Run",
                                                    GTK_RESPONSE_OK, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    GtkWidget* title = gtk_drawing_area_new();
    gtk_widget_set_size_request(title, TITLE_WIDTH, TITLE_HEIGHT);
    g_signal_connect(title, "draw", G_CALLBACK(drawTitle), nullptr);

    GtkWidget* resolution = gtk_combo_box_text_new();
    for (int i = 0; i < displayModeCount; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%d * %d", displayModes[i].width, displayModes[i].height);
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(resolution), text);
    }
    if (preselected >= 0)
        gtk_combo_box_set_active(GTK_COMBO_BOX(resolution), preselected);

    GtkWidget* fullscreenBox = gtk_check_button_new();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fullscreenBox), settings->windowed ? FALSE : TRUE);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_widget_set_margin_top(grid, 10);
    gtk_widget_set_margin_bottom(grid, 6);
    gtk_widget_set_halign(grid, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), rightAlignedLabel("Resolution"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), resolution, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), rightAlignedLabel("Fullscreen"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), fullscreenBox, 1, 1, 1, 1);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
    gtk_widget_show_all(dialog);
    // Enter runs the demo whatever control has the focus, as a default button should.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));

    // Cancel, Escape and the close box all end up as something other than OK.
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK)
        applyDialogChoice(settings, gtk_combo_box_get_active(GTK_COMBO_BOX(resolution)),
                          gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fullscreenBox)));
    gtk_widget_destroy(dialog);
    // Let the dialog disappear before the demo window opens.
    while (gtk_events_pending())
        gtk_main_iteration();
    return response == GTK_RESPONSE_OK ? 1 : 0;
}
