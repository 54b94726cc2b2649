/*
 * Starts and ends the game program. start_up registers the fonts and drivers, reads the slash
 * switches, enters graphics mode and records the screen's size and colour count. program_main then
 * reads any kept scores, builds the screens, runs the menu, and finally releases graphics and
 * prints the closing notice. The shared g_graphics_started flag lets release_graphics run on the
 * normal path and on a program_exit alike. reset_program puts each module back to its starting
 * values so that program_main can run again in the same process.
 */
#include "shell/shell.h"

#include "game/world.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "screens/screens.h"
#include "sound/sound.h"
#include "version.h"

namespace zarpel {

namespace {

// After an empty line and "Zarpel v" with the version.
constexpr const char* const USAGE_LINES[] = {
    "Please include video mode: /C, /E or /V",  "Usage: ZARPEL /mode", "",
    "Game speed: /1, /2 or /3  (slow to fast)", "Music mute: /M",
};

// After two empty lines and the title line with the version.
constexpr const char* const EXIT_NOTICE_LINES[] = {
    "  A worm in walled mazes: eat the food, find the stairs between eleven",
    "  levels, jump through transporters and keep an eye on the clock.",
    "",
    "  Keys: cursor keys steer, space pauses, 1 2 3 set the speed, M the music.",
    "",
    "  Every food pellet makes the worm longer and earns points; mega food more.",
    "  Walls bounce the worm off in a random direction, TNT blows off its front,",
    "  and running into its own body costs a life.",
    "",
    "  The clock items add time. When the countdown reaches zero, the game ends,",
    "  and the six best scores of the session stand in the high-score table.",
    "  Esc or Q ends a game; the menu's D shows a demo, Q leaves the program.",
    "",
    "  Zarpel is free software under the MIT licence: use, copy, change and",
    "  share it as you like, as the licence file says.",
    "",
    "  Start it with /C, /E or /V for the video mode, /1 /2 /3 for the speed",
    "  and /M for silence.",
    "                     -----------------------------",
    "                   Thanks for playing with ZARPEL!",
};

// How far the program got, so that an early end releases what was taken.
bool g_graphics_started = false;

// This is called on both ways out of program_main.
void release_graphics() {
    if (!g_graphics_started) return;
    // The flag is cleared before the release, so a second call does nothing.
    g_graphics_started = false;
    free_tile_images();
    closegraph();
}

}  // namespace

// This is the detection routine handed to installuserdriver. It offers mode 0 only when the
// hardware reports VGA or MCGA, and otherwise returns grError.
int vga256_detect() {
    int driver = DETECT;
    int mode = 0;
    detectgraph(&driver, &mode);
    return (driver == VGA || driver == MCGA) ? 0 : grError;
}

void start_up(int argc, char** argv) {
    registerfarbgifont(&small_font_data);
    registerfarbgifont(&complex_font_data);
    registerfarbgidriver(&cga_driver_data);
    registerfarbgidriver(&egavga_driver_data);
    // The number kept here is what tiles.cpp compares gfx_driver against to recognise the
    // 256-colour mode.
    vga256_driver = static_cast<std::int16_t>(installuserdriver("VGA256", vga256_detect));
    registerfarbgidriver(&vga256_driver_data);

    // With no mode switch given, for example only "/2", initgraph autodetects.
    gfx_driver = DETECT;

    // No arguments at all means the usage text is printed and the program exits with status 1.
    if (argc < 2) {
        puts("");
        printf("Zarpel v%s\n", VERSION);
        for (const char* line : USAGE_LINES) puts(line);
        exit(1);
    }

    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        // Each argument is uppercased in place, so "/c" matches case 'C'; the argv strings must
        // therefore be writable.
        for (char* c = arg; *c != '\0'; ++c)
            *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
        // Words without a leading slash are ignored.
        if (arg[0] != '/') continue;
        // Only the second character is looked at, so "/2X" acts as "/2" while a bare "/" hits the
        // default error. When switches repeat, the later one wins.
        switch (arg[1]) {
            case '1':
            case '2':
            case '3':
                // '1' to '3' map to indices 0 to 2, so "/3" takes SPEED_STEP_DELAYS[2].
                step_delay = SPEED_STEP_DELAYS[arg[1] - '1'];
                break;
            case 'C':
                gfx_driver = CGA;
                gfx_mode = CGAC1;
                break;
            case 'E':
                gfx_driver = EGA;
                gfx_mode = EGALO;
                break;
            case 'M':
                sound_on = 0;
                break;
            case 'V':
                gfx_driver = DETECT;
                break;
            default:
                puts("Command line error: type 'ZARPEL' for help.");
                exit(1);
        }
    }

    int driver = gfx_driver;
    int mode = gfx_mode;
    // initgraph writes the driver and mode it actually chose back through the pointers.
    initgraph(&driver, &mode, "");
    gfx_driver = static_cast<std::int16_t>(driver);
    gfx_mode = static_cast<std::int16_t>(mode);
    int result = graphresult();
    if (result != grOk) {
        printf(" BGI Error: %s\n", grapherrormsg(result));
        exit(1);
    }
    // The flag is set only after graphresult reports success, so a failed start never reaches
    // closegraph.
    g_graphics_started = true;

    // These values must be read after initgraph; setup_screens uses them to choose the tiles, cell
    // width and centre points.
    max_color = static_cast<std::int16_t>(getmaxcolor());
    max_x = static_cast<std::int16_t>(getmaxx());
    max_y = static_cast<std::int16_t>(getmaxy());
}

void print_exit_notice() {
    puts("");
    puts("");
    // An empty string padded to 27 places indents the title line.
    printf("%27s- Zarpel v%s - \n", "", VERSION);
    for (const char* line : EXIT_NOTICE_LINES) puts(line);
}

int program_main(int argc, char** argv) {
    // The flag is cleared on entry because the host may call program_main more than once.
    g_graphics_started = false;
    try {
        start_up(argc, argv);
        // A table kept from an earlier run, where the host keeps one.
        read_kept_scores(high_scores);
        // This must follow start_up, which fills in the driver, size and colour count it depends
        // on.
        setup_screens();
        run_main_menu();
    } catch (const program_exit& e) {
        // The message is out already; an end in graphics mode (a missing maze file) still
        // gives back the tile images and the screen.
        release_graphics();
        return e.status;
    } catch (const host::quit_requested&) {
        // The window was closed: end as if the player had chosen Quit.
    }
    // This point is reached when the menu's Quit returns or the window is closed.
    release_graphics();
    print_exit_notice();
    return 0;
}

void reset_shell() {
    g_graphics_started = false;
}

void reset_program() {
    reset_screens();
    reset_graphics();
    reset_sound();
    reset_game();
    reset_dos();
    reset_shell();
}

}  // namespace zarpel
