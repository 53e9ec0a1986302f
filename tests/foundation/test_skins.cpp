// Skin choice lists over the data names.
#include "foundation/data_fixture.h"
#include "foundation/skins.h"
#include "foundation/strpool.h"

using data_test::make_saf;
using data_test::sandbox;
using data_test::write_file;

TEST(Skins, ListsFollowTheDataNames)
{
    sandbox box;
    // Of these, the _norm and _spec pictures, the .ppm, the .bak, the xwheels- name and the other
    // prefix must stay out of the list. "wheels-.png" stays in, with an empty name.
    for (const char* n : {"wheels-red.png", "wheels-red_norm.png", "wheels-red_spec.png", "wheels-grey.ppm",
                          "bikes/wheels-blue.png", "bikes/xwheels-no.png", "wheels-.png", "wheels-x.png.bak",
                          "rider_body-leathers.png"})
        write_file(box.user + n, "x");
    // Archive members are data names too, and a name in both is listed once.
    write_file(box.home + "extra.saf", make_saf({{"wheels-gold.png", "x"}, {"wheels-red.png", "y"}}));
    box.restart();

    // Zeroed arrays are a valid empty start.
    util_array paths = {}, names = {};
    skins_collect("wheels-", &paths, &names);
    // The two lists run in step. Entry 0 is the default with no path, and the rest follow in order
    // of path, so the bikes folder comes first. A name is what stands between prefix and
    // extension, without the folder.
    const char* want_paths[] = {nullptr, "@bikes/wheels-blue.png", "@wheels-.png", "@wheels-gold.png",
                                "@wheels-red.png"};
    const char* want_names[] = {"default", "blue", "", "gold", "red"};
    ASSERT_EQ(paths.count, 5);
    ASSERT_EQ(names.count, 5);
    for (int i = 0; i < 5; i++) {
        // The elements are pointers, and util_array_at gives the address of one.
        const char* p = *(const char**)util_array_at(&paths, i);
        const char* n = *(const char**)util_array_at(&names, i);
        if (want_paths[i]) {
            ASSERT_NE(p, nullptr) << i;
            EXPECT_STREQ(p, want_paths[i]);
            // Pointers are compared here, not texts.
            EXPECT_EQ(p, strpool_intern(want_paths[i])) << "interned";
        } else {
            EXPECT_EQ(p, nullptr);
        }
        EXPECT_STREQ(n, want_names[i]);
        EXPECT_EQ(n, strpool_intern(want_names[i])) << "interned";
    }
    // Refilled, not appended to.
    skins_collect("rider_body-", &paths, &names);
    ASSERT_EQ(paths.count, 2);
    EXPECT_STREQ(*(const char**)util_array_at(&names, 1), "leathers");
    skins_collect("nothing-", &paths, &names);
    // With no match the default entry still remains.
    EXPECT_EQ(paths.count, 1);
    EXPECT_STREQ(*(const char**)util_array_at(&names, 0), "default");
    // A prefix that runs into the extension matches nothing odd.
    skins_collect("wheels-red.p", &paths, &names);
    // "wheels-red.png" begins with this prefix, but the "ng" left over has no extension to take
    // off.
    EXPECT_EQ(paths.count, 1);
    util_array_free(&paths);
    util_array_free(&names);
}
