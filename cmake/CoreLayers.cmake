# The core's folders from the bottom up. A file of one folder includes only
# files of its own folder and of the folders before it in this list: the
# texts, the seam to the machine (the headers directly in platform/, never
# its per-target folders), the run's shared state, then the phases
# (configuration access and walk, vendor list, reports) and last the
# program's order of those phases. CheckLayers.cmake holds the core to it.
set(FERRO_CORE_LAYERS text platform run pci vendors report driver)

# The folders whose sources make up the core library, in the same order:
# every layer but the seam, which is headers only.
set(FERRO_CORE_FOLDERS ${FERRO_CORE_LAYERS})
list(REMOVE_ITEM FERRO_CORE_FOLDERS platform)

# Inside report/ the arrows run one way too. Its base is the pager and the
# report line that every report writes through (the files named here); each
# keyword report is a family of files named by its prefix (caps_ for CAPS,
# ext_ for EXT, tree_ for TREE, irq_ for IRQ); the rest is the listing, its
# DETAIL decode and the dump, which call the families. A base file includes
# only the base, a family's file the base and its own family, the rest any
# of report/: a decoder never includes the listing or another family.
set(FERRO_REPORT_BASE line pager)
set(FERRO_REPORT_FAMILIES caps ext tree irq)
