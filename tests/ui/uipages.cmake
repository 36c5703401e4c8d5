# Tests of the title bar, the game page, the friends panel and the theme.
orvane_add_test(TitleBarTest LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_titlebar.cpp LIBS orvane_ui)
orvane_add_test(GameDetailPageTest LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gamedetailpage.cpp LIBS orvane_ui)
orvane_add_test(FriendsPanelTest LABEL gui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_friendspanel.cpp LIBS orvane_ui)
# Offscreen on purpose: the hover check moves the pointer, which on a shared X
# display other tests running in parallel move as well.
orvane_add_test(ThemeTest LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_theme.cpp LIBS orvane_ui)
